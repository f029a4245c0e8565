// Code lengths of a length-limited Huffman code from symbol counts.
#pragma once
#include <stdint.h>

// Writes a code length (0 = unused) for each of the n symbols. Lengths never exceed
// maxLength; a single used symbol gets length 1 so that it still has a code.
void BuildHuffmanLengths(const uint32_t* freq, int n, int maxLength, uint8_t* lengths);
