#!/usr/bin/env bash
# Compression ratio and speed of quz against gzip, xz and zstd on the mixed
# benchmark corpus, all measured in one run on the same bytes: for each kind of
# the corpus (DLLs, text, images, audio) and the whole, -m1/-m3/-m5 against
# gzip -6, zstd -6, zstd -19 and xz -6, quiet and beside a busy loop; then the
# whole corpus in more detail (solid modes, decoding, memory).
#
#   bench/corpus_bench.sh QUZ [CORPUS_DIR]
#
# Without CORPUS_DIR the corpus is assembled with bench/make_corpus.sh in a work
# folder. The peers compress a tar of the same folder. Times are CPU seconds
# (user + system of the process and its children), best of QUZ_BENCH_ROUNDS runs
# (default 3) for decoding, one run for compression; on a shared machine wall
# times lie, CPU times do not (much). Peak RSS comes from /usr/bin/time.
# A missing peer tool is reported and its rows are left out; nothing is fatal
# except a missing quz. Not part of CI. The random-file case (a file that does
# not compress, added at the default level, must be stored) is
# QUZ_BENCH_SWITCHES= bench/stored_extract.sh QUZ.
set -u
here=$(cd "$(dirname "$0")" && pwd)
quz=${1:?usage: corpus_bench.sh QUZ [CORPUS_DIR]}
quz=$(cd "$(dirname "$quz")" && pwd)/$(basename "$quz")
[ -x "$quz" ] || { echo "corpus_bench: $quz is not executable" >&2; exit 2; }
rounds=${QUZ_BENCH_ROUNDS:-3}

work=$(mktemp -d "${TMPDIR:-/tmp}/corpus_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ $# -ge 2 ]; then
  corpus=$(cd "$2" && pwd) || exit 2
else
  echo "building the corpus (bench/make_corpus.sh)..."
  "$here/make_corpus.sh" "$work/corpus" > /dev/null 2> "$work/make_corpus.log" || {
    echo "corpus_bench: make_corpus.sh failed:" >&2
    cat "$work/make_corpus.log" >&2
    exit 2
  }
  grep '^note:' "$work/make_corpus.log"
  corpus=$work/corpus
fi
parent=$(dirname "$corpus")
name=$(basename "$corpus")

have() { command -v "$1" > /dev/null 2>&1; }
missing=()
for tool in tar gzip xz zstd; do have "$tool" || missing+=("$tool"); done
timer=/usr/bin/time
[ -x "$timer" ] || { timer=; missing+=("/usr/bin/time (no peak RSS; CPU times from bash)"); }
if [ ${#missing[@]} -gt 0 ]; then
  printf 'missing, rows left out: %s\n' "${missing[@]}"
fi

# run_cpu OUT CMD...: runs CMD once (output discarded), writes "cpu_seconds rss_kb"
# to OUT; fails when CMD fails.
run_cpu() {
  local out=$1
  shift
  if [ -n "$timer" ]; then
    "$timer" -f '%U %S %M' -o "$work/time.txt" "$@" > /dev/null 2> "$work/stderr.txt" || return 1
    awk '{ printf "%.3f %d\n", $1 + $2, $3 }' "$work/time.txt" > "$out"
  else
    local TIMEFORMAT='%U %S'
    { time "$@" > /dev/null 2> "$work/stderr.txt"; } 2> "$work/time.txt" || return 1
    awk '{ printf "%.3f 0\n", $1 + $2 }' "$work/time.txt" > "$out"
  fi
}

# best KEY PREP CMD...: best CPU time of $rounds runs into cpu[KEY], the highest
# peak RSS into rss[KEY]; PREP (a shell snippet, may be ':') runs untimed before
# each round.
declare -A cpu rss size
best() {
  local key=$1 prep=$2
  shift 2
  local i t m b= r=0
  for ((i = 0; i < rounds; ++i)); do
    eval "$prep"
    if ! run_cpu "$work/one.txt" "$@"; then
      echo "  failed: $* ($(head -c 300 "$work/stderr.txt" | tr '\n' ' '))"
      return 1
    fi
    read -r t m < "$work/one.txt"
    if [ -z "$b" ] || awk "BEGIN { exit !($t < $b) }"; then b=$t; fi
    [ "$m" -gt "$r" ] && r=$m
  done
  cpu[$key]=$b
  rss[$key]=$r
}
once() {  # once KEY CMD...: one timed run
  local key=$1
  shift
  if ! run_cpu "$work/one.txt" "$@"; then
    echo "  failed: $* ($(head -c 300 "$work/stderr.txt" | tr '\n' ' '))"
    return 1
  fi
  read -r cpu[$key] rss[$key] < "$work/one.txt"
}
filesize() { stat -c %s "$1"; }
# ratio A B: A / B with two decimals, "-" when either is missing.
ratio() {
  [ -n "${1:-}" ] && [ -n "${2:-}" ] || { echo "-"; return; }
  awk "BEGIN { if ($2 == 0) print \"-\"; else printf \"%.2f\", $1 / $2 }"
}
# verdict VALUE OP LIMIT: "met" / "MISSED" for a ratio.
verdict() {
  [ "$1" != "-" ] || { echo "n/a"; return; }
  awk "BEGIN { exit !($1 $2 $3) }" && echo "met" || echo "MISSED"
}
mb() { awk "BEGIN { printf \"%.2f\", $1 / 1048576 }"; }

echo
echo "== corpus: $corpus"
printf '%-8s %14s %8s\n' folder bytes files
for sub in exe text image audio; do
  if [ -d "$corpus/$sub" ]; then
    bytes=$(find "$corpus/$sub" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
    files=$(find "$corpus/$sub" -type f | wc -l)
  else
    bytes=0
    files=0
  fi
  printf '%-8s %14d %8d\n' "$sub" "$bytes" "$files"
done
total=$(find "$corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
printf '%-8s %14d %8d\n' total "$total" "$(find "$corpus" -type f | wc -l)"

# --- each kind of the corpus: quz -m1/-m3/-m5 against gzip, zstd and xz ---------
# One run per cell, first on a quiet machine, then beside a second CPU-bound
# process (a shell busy loop, ended by its process id afterwards). quz packs the
# folder, the peers a tar of it (single-threaded). QUZ_BENCH_SECTIONS=kinds runs
# only this table.
kind_tools=(m1 m3 m5 gz6 zst6 zst19 xz6)
kind_label() {
  case $1 in
    m1 | m3 | m5) echo "quz -$1" ;; gz6) echo "gzip -6" ;; zst6) echo "zstd -6" ;;
    zst19) echo "zstd -19" ;; xz6) echo "xz -6" ;; *) echo "$1" ;;
  esac
}
kinds=()
for sub in exe text image audio; do
  [ -d "$corpus/$sub" ] && [ -n "$(find "$corpus/$sub" -type f | head -1)" ] && kinds+=("$sub")
done
kinds+=(all)
kind_run() {  # kind_run TAG KIND TOOL: cpu[TAG/KIND/TOOL], size[KIND/TOOL]
  local tag=$1 kind=$2 tool=$3 dir=$corpus src=$2 key="$1/$2/$3"
  [ "$kind" = all ] && { dir=$parent; src=$name; }
  case $tool in
    m1 | m3 | m5)
      rm -f "$work/k.quz"
      (cd "$dir" && once "$key" "$quz" a "-$tool" "$work/k.quz" "$src") > "$work/k.log" || { cat "$work/k.log"; return 0; }
      read -r cpu[$key] rss[$key] < "$work/one.txt"
      size[$kind/$tool]=$(filesize "$work/k.quz") ;;
    *)
      local cmd
      case $tool in
        gz6) cmd="gzip -6" ;; zst6) cmd="zstd -6 -q -T1" ;; zst19) cmd="zstd -19 -q -T1" ;; xz6) cmd="xz -6 -T1" ;;
      esac
      have "${cmd%% *}" || return 0
      once "$key" sh -c "$cmd"' < "$0" > "$1"' "$work/k_$kind.tar" "$work/k.out" || return 0
      size[$kind/$tool]=$(filesize "$work/k.out") ;;
  esac
}
kind_matrix() {  # kind_matrix TAG
  local kind tool
  for kind in "${kinds[@]}"; do
    for tool in "${kind_tools[@]}"; do kind_run "$1" "$kind" "$tool"; done
  done
}
if have tar; then
  for kind in "${kinds[@]}"; do
    if [ "$kind" = all ]; then tar cf "$work/k_all.tar" -C "$parent" "$name"
    else tar cf "$work/k_$kind.tar" -C "$corpus" "$kind"; fi
  done
  echo
  echo "each kind: ${kind_tools[*]}, quiet..."
  kind_matrix q
  echo "each kind: the same beside a busy loop..."
  ( while :; do :; done ) &
  busy=$!
  kind_matrix b
  kill "$busy" 2> /dev/null
  wait "$busy" 2> /dev/null
  echo
  echo "== each kind: bytes, CPU s quiet / beside a busy loop"
  for kind in "${kinds[@]}"; do
    printf '%-7s %-10s %12s %8s %8s\n' "$kind" "" bytes quiet busy
    for tool in "${kind_tools[@]}"; do
      [ -n "${size[$kind/$tool]:-}" ] || continue
      printf '%-7s %-10s %12s %8s %8s\n' "" "$(kind_label "$tool")" "${size[$kind/$tool]}" \
        "${cpu[q/$kind/$tool]:-}" "${cpu[b/$kind/$tool]:-}"
    done
  done
  echo
  echo "== each kind: quz / peer (size, time quiet, time busy; below 1 = quz smaller or faster)"
  printf '%-7s %-22s %6s %6s %6s\n' kind pair size quiet busy
  for kind in "${kinds[@]}"; do
    for m in m1 m3 m5; do
      for peer in gz6 zst6 zst19 xz6; do
        [ -n "${size[$kind/$m]:-}" ] && [ -n "${size[$kind/$peer]:-}" ] || continue
        printf '%-7s %-22s %6s %6s %6s\n' "$kind" "-$m / $(kind_label "$peer")" \
          "$(ratio "${size[$kind/$m]}" "${size[$kind/$peer]}")" \
          "$(ratio "${cpu[q/$kind/$m]:-}" "${cpu[q/$kind/$peer]:-}")" \
          "$(ratio "${cpu[b/$kind/$m]:-}" "${cpu[b/$kind/$peer]:-}")"
      done
    done
  done
  # Threads: rows for `quz a -mt` (speed-up of -m3/-m5 with 2 threads against 1
  # on the whole corpus, quiet and busy) go here.
  rm -f "$work"/k_*.tar "$work/k.out" "$work/k.quz"
fi
[ "${QUZ_BENCH_SECTIONS:-all}" = kinds ] && exit 0

# --- compression: quz ---------------------------------------------------------
cd "$parent" || exit 2
quz_add() {  # quz_add KEY ARCHIVE SOURCE SWITCHES...
  local key=$1 archive=$2 source=$3
  shift 3
  rm -f "$archive"
  once "$key" "$quz" a "$@" "$archive" "$source" && size[$key]=$(filesize "$archive")
}
echo
echo "compressing (one run each)..."
quz_add m3 "$work/m3.quz" "$name" -m3
solid_default=no
if "$quz" l "$work/m3.quz" 2> /dev/null | grep -q '^Kind: solid'; then solid_default=yes; fi
quz_add m5 "$work/m5.quz" "$name" -m5
quz_keys=(m3 m5)
if [ $solid_default = no ]; then
  quz_add m3s "$work/m3s.quz" "$name" -m3 -s
  quz_add m5s "$work/m5s.quz" "$name" -m5 -s
  quz_keys+=(m3s m5s)
fi
have_text=no
[ -d "$corpus/text" ] && have_text=yes
if [ $have_text = yes ]; then
  cd "$corpus" || exit 2
  quz_add t_m5 "$work/t_m5.quz" text -m5
  [ $solid_default = no ] && quz_add t_m5s "$work/t_m5s.quz" text -m5 -s
  # A PPMd archive (default model memory), for the memory comparison.
  quz_add t_mc "$work/t_mc.quz" text -mc6
  cd "$parent" || exit 2
fi

# --- compression: peers on a tar of the same folder ---------------------------
if have tar; then
  tar cf "$work/c.tar" "$name"
  size[tar]=$(filesize "$work/c.tar")
  if [ $have_text = yes ]; then
    tar cf "$work/t.tar" -C "$corpus" text
    size[t_tar]=$(filesize "$work/t.tar")
  fi
  peer() {  # peer KEY TOOL ARGS... (compresses c.tar or t.tar by the key's prefix)
    local key=$1 tool=$2
    shift 2
    have "$tool" || return 0
    local src=$work/c.tar
    [ "${key#t_}" != "$key" ] && src=$work/t.tar
    once "$key" sh -c '"$@" < "$0" > "$0.'"$key"'"' "$src" "$tool" "$@" || return 0
    size[$key]=$(filesize "$src.$key")
  }
  peer gz6 gzip -6
  peer xz6 xz -6 -T1
  peer xz9 xz -9 -T1
  peer zst3 zstd -3 -q -T1
  peer zst6 zstd -6 -q -T1
  peer zst19 zstd -19 -q -T1
  if [ $have_text = yes ]; then
    peer t_xz6 xz -6 -T1
    peer t_xz9 xz -9 -T1
  fi
fi

label() {
  case $1 in
    m1) echo "quz a -m1" ;; m3) echo "quz a -m3" ;; m5) echo "quz a -m5" ;;
    m3s) echo "quz a -m3 -s" ;; m5s) echo "quz a -m5 -s" ;;
    gz6) echo "gzip -6 (tar)" ;; xz6) echo "xz -6 (tar)" ;; xz9) echo "xz -9 (tar)" ;;
    zst3) echo "zstd -3 (tar)" ;; zst6) echo "zstd -6 (tar)" ;; zst19) echo "zstd -19 (tar)" ;;
    t_m5) echo "text: quz a -m5" ;; t_m5s) echo "text: quz a -m5 -s" ;;
    t_mc) echo "text: quz a -mc6 (PPMd)" ;;
    t_xz6) echo "text: xz -6 (tar)" ;; t_xz9) echo "text: xz -9 (tar)" ;;
    tar) echo "tar (uncompressed)" ;; t_tar) echo "text: tar" ;;
    *) echo "$1" ;;
  esac
}

echo
echo "== sizes (quz default solid: $solid_default)"
printf '%-26s %12s %8s %9s\n' "" bytes "of input" "CPU s"
for key in tar "${quz_keys[@]}" gz6 xz6 xz9 zst3 zst6 zst19 t_tar t_m5 t_m5s t_mc t_xz6 t_xz9; do
  [ -n "${size[$key]:-}" ] || continue
  base=${size[tar]:-$total}
  [ "${key#t_}" != "$key" ] && base=${size[t_tar]:-1}
  printf '%-26s %12d %8s %9s\n' "$(label "$key")" "${size[$key]}" \
    "$(ratio "${size[$key]}" "$base")" "${cpu[$key]:-}"
done

echo
echo "== size ratios"
show() {  # show TEXT VALUE OP LIMIT
  printf '%-40s %6s   target %s %s: %s\n' "$1" "$2" "$3" "$4" "$(verdict "$2" "$3" "$4")"
}
for s in "" s; do
  [ -n "${size[m3$s]:-}" ] || continue
  sw=${s:+ -s}
  show "-m3$sw / gzip -6" "$(ratio "${size[m3$s]}" "${size[gz6]:-}")" "<=" 0.85
  show "-m5$sw / xz -6" "$(ratio "${size[m5$s]:-}" "${size[xz6]:-}")" "<=" 1.10
  show "-m5$sw / xz -6 (stretch)" "$(ratio "${size[m5$s]:-}" "${size[xz6]:-}")" "<=" 1.0
done
show "text -m5 / xz -9" "$(ratio "${size[t_m5]:-}" "${size[t_xz9]:-}")" "<" 1.0
[ -n "${size[t_m5s]:-}" ] && show "text -m5 -s / xz -9" "$(ratio "${size[t_m5s]}" "${size[t_xz9]:-}")" "<" 1.0
printf '%-40s %6s\n' "text -m5 / xz -6" "$(ratio "${size[t_m5]:-}" "${size[t_xz6]:-}")"

echo
echo "== compression speed (CPU s, one run; ratio = peer time / quz time, higher is faster)"
show "gzip -6 / quz -m3" "$(ratio "${cpu[gz6]:-}" "${cpu[m3]:-}")" ">=" 1.0
[ -n "${cpu[m3s]:-}" ] && show "gzip -6 / quz -m3 -s" "$(ratio "${cpu[gz6]:-}" "${cpu[m3s]}")" ">=" 1.0
printf '%-40s %6s   (information)\n' "xz -6 / quz -m5" "$(ratio "${cpu[xz6]:-}" "${cpu[m5]:-}")"

# --- -m1/-m3 against gzip -6 and zstd -6 ---------------------------------------
# One-run CPU times of compressors swing with what else the machine does, so
# these run in alternation (quz -m1, quz -m3, gzip, zstd; again; ...) and the
# medians are compared, once on their own and once beside a second CPU-bound
# process (a shell busy loop, ended by its process id afterwards).
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
alternate() {  # alternate TAG
  local tag=$1 i key
  declare -A runs=()
  for ((i = 0; i < rounds; ++i)); do
    for key in m1 m3 gz6 zst6; do
      case $key in
        m1 | m3) rm -f "$work/alt.quz"; once alt "$quz" a "-$key" "$work/alt.quz" "$name" || continue
          [ "$key" = m1 ] && size[m1]=$(filesize "$work/alt.quz") ;;
        gz6) have gzip || continue; once alt sh -c 'gzip -6 < "$0" > /dev/null' "$work/c.tar" || continue ;;
        zst6) have zstd || continue; once alt sh -c 'zstd -6 -q -T1 < "$0" > /dev/null' "$work/c.tar" || continue ;;
      esac
      runs[$key]="${runs[$key]:-} ${cpu[alt]}"
    done
  done
  for key in m1 m3 gz6 zst6; do
    [ -n "${runs[$key]:-}" ] && cpu[${tag}_$key]=$(median ${runs[$key]})
  done
}
if have tar; then
  echo
  echo "alternating -m1/-m3/gzip -6/zstd -6 ($rounds rounds, quiet and beside a busy loop)..."
  alternate q
  ( while :; do :; done ) &
  busy=$!
  alternate b
  kill "$busy" 2> /dev/null
  wait "$busy" 2> /dev/null
  echo
  echo "== -m1/-m3 against gzip -6 and zstd -6 (median CPU s; size ratio = quz / peer)"
  printf '%-26s %9s %9s %12s\n' "" "quiet" "busy" "bytes"
  for key in m1 m3 gz6 zst6; do
    printf '%-26s %9s %9s %12s\n' "$(label "$key")" "${cpu[q_$key]:-}" "${cpu[b_$key]:-}" "${size[$key]:-}"
  done
  for m in m1 m3; do
    for peer in gz6 zst6; do
      for tag in q b; do
        printf '%-40s %6s\n' "time $m / $(label "$peer") ($([ $tag = q ] && echo quiet || echo busy))" \
          "$(ratio "${cpu[${tag}_$m]:-}" "${cpu[${tag}_$peer]:-}")"
      done
      printf '%-40s %6s\n' "size $m / $(label "$peer")" "$(ratio "${size[$m]:-}" "${size[$peer]:-}")"
    done
  done
  show "time -m3 / gzip -6 (busy)" "$(ratio "${cpu[b_m3]:-}" "${cpu[b_gz6]:-}")" "<=" 1.0
  show "size -m3 / gzip -6" "$(ratio "${size[m3]:-}" "${size[gz6]:-}")" "<=" 0.75
fi

# --- decoding ------------------------------------------------------------------
echo
echo "decoding (best of $rounds)..."
for key in "${quz_keys[@]}"; do
  [ -f "$work/$key.quz" ] && best "d_$key" ':' "$quz" t "$work/$key.quz"
done
[ -n "${size[gz6]:-}" ] && best d_gz ':' gzip -dc "$work/c.tar.gz6"
[ -n "${size[xz6]:-}" ] && best d_xz ':' xz -dc -T1 "$work/c.tar.xz6"
[ -n "${size[zst19]:-}" ] && best d_zst ':' zstd -dc -q "$work/c.tar.zst19"
[ -n "${size[zst3]:-}" ] && best d_zst3 ':' zstd -dc -q "$work/c.tar.zst3"
# Extraction into a fresh folder (created and removed outside the timing).
for key in "${quz_keys[@]}"; do
  [ -f "$work/$key.quz" ] && best "x_$key" 'rm -rf "$work/out"; mkdir "$work/out"' \
    "$quz" x -y -o "$work/out" "$work/$key.quz"
done
[ -n "${size[gz6]:-}" ] && best x_tgz 'rm -rf "$work/out"; mkdir "$work/out"' \
  tar xzf "$work/c.tar.gz6" -C "$work/out"
rm -rf "$work/out"
if [ -f "$work/t_mc.quz" ]; then
  best d_t_mc ':' "$quz" t "$work/t_mc.quz"
  best x_t_mc 'rm -rf "$work/out"; mkdir "$work/out"' "$quz" x -y -o "$work/out" "$work/t_mc.quz"
  rm -rf "$work/out"
fi

echo
echo "== decode CPU s (best of $rounds) and peak RSS"
printf '%-34s %8s %10s\n' "" "CPU s" "RSS KiB"
for key in "${quz_keys[@]}"; do
  [ -n "${cpu[d_$key]:-}" ] && printf '%-34s %8s %10s\n' "quz t ($(label "$key"))" "${cpu[d_$key]}" "${rss[d_$key]}"
done
[ -n "${cpu[d_gz]:-}" ] && printf '%-34s %8s %10s\n' "gzip -dc" "${cpu[d_gz]}" "${rss[d_gz]}"
[ -n "${cpu[d_xz]:-}" ] && printf '%-34s %8s %10s\n' "xz -dc (-6)" "${cpu[d_xz]}" "${rss[d_xz]}"
[ -n "${cpu[d_zst3]:-}" ] && printf '%-34s %8s %10s\n' "zstd -dc (-3)" "${cpu[d_zst3]}" "${rss[d_zst3]}"
[ -n "${cpu[d_zst]:-}" ] && printf '%-34s %8s %10s\n' "zstd -dc (-19)" "${cpu[d_zst]}" "${rss[d_zst]}"
for key in "${quz_keys[@]}"; do
  [ -n "${cpu[x_$key]:-}" ] && printf '%-34s %8s %10s\n' "quz x ($(label "$key"))" "${cpu[x_$key]}" "${rss[x_$key]}"
done
[ -n "${cpu[x_tgz]:-}" ] && printf '%-34s %8s %10s\n' "tar xzf" "${cpu[x_tgz]}" "${rss[x_tgz]}"

echo
echo "== decode speed ratios (peer time / quz time, higher is faster)"
for key in "${quz_keys[@]}"; do
  [ -n "${cpu[d_$key]:-}" ] || continue
  l=$(label "$key")
  l=${l#quz a }
  show "gzip -d / quz t $l" "$(ratio "${cpu[d_gz]:-}" "${cpu[d_$key]}")" ">=" 1.5
  show "xz -d / quz t $l" "$(ratio "${cpu[d_xz]:-}" "${cpu[d_$key]}")" ">=" 2.0
  printf '%-40s %6s   (aim: approach 1.0)\n' "zstd -d (-19) / quz t $l" "$(ratio "${cpu[d_zst]:-}" "${cpu[d_$key]}")"
  printf '%-40s %6s   (information)\n' "tar xzf / quz x $l" "$(ratio "${cpu[x_tgz]:-}" "${cpu[x_$key]:-}")"
done

echo
echo "== peak RSS of quz (target < 32 MiB = 32768 KiB)"
for key in "${quz_keys[@]}"; do
  for op in d x; do
    r=${rss[${op}_$key]:-}
    [ -n "$r" ] && [ "$r" != 0 ] || continue
    cmd=t
    [ $op = x ] && cmd=x
    printf '%-40s %6s KiB   %s\n' "quz $cmd ($(label "$key"))" "$r" "$(verdict "$r" "<" 32768)"
  done
done
if [ -n "${rss[d_t_mc]:-}" ] && [ "${rss[d_t_mc]}" != 0 ]; then
  # -mc without a size gives the model 16 MB (quz a's help); pages of it that the
  # model never touches do not count in the RSS.
  printf '%-40s %6s KiB   model memory 16 MiB + 4 MiB window; CPU %s s\n' \
    "quz t (text -mc6, PPMd)" "${rss[d_t_mc]}" "${cpu[d_t_mc]:-}"
  printf '%-40s %6s KiB   CPU %s s\n' "quz x (text -mc6, PPMd)" "${rss[x_t_mc]:-0}" "${cpu[x_t_mc]:-}"
fi
