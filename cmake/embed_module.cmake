# Writes OUTPUT, a C++ source holding the bytes of INPUT as kBuiltInModule.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"cli/builtin_module.h\"\n"
  "extern const uint8_t kBuiltInModule[${size}] = {\n${bytes}};\n"
  "extern const size_t kBuiltInModuleSize = ${size};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
