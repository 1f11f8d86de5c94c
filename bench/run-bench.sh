#!/usr/bin/env bash
# Measures quelmfile-bench against OpenSSH's sftp client on loopback: same server, same files,
# same run. Needs root (it starts its own sshd for the test account). Prints a table and keeps
# the raw figures in bench/results/.
#   SIZE_MB=256 BIG_MB=1024 ENTRIES=100000 DIR_FILES=2000 RUNS=3 bench/run-bench.sh
#   CASES="dir4k four256" bench/run-bench.sh     # only some of the cases
#   WINDOWS_BENCH=build/windows/bench/quelmfile-bench.exe CASES="download upload" bench/run-bench.sh
#     adds the Windows build under Wine to download and upload (its SDK from QUELM_WINDOWS_SDK or
#     the default folder); its wall time includes Wine's start, its JSON line has its own rate.
#     PuTTY's psftp.exe joins it under the same Wine (bench/build-psftp.sh builds it once; PSFTP
#     names another), and both report the CPU of wineserver too. COUNT_CALLS=1 adds one run of
#     each under strace and prints system calls per MB of the process and of wineserver.
# Cases: download, upload (one SIZE_MB file), list (ENTRIES names), memory (BIG_MB and SIZE_MB
# downloads, once each), dir4k (a folder of DIR_FILES files of 4 KiB, with the window's folder
# download), four256 (four SIZE_MB files started together, with the window's selection download).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${SIZE_MB:-256}
big_mb=${BIG_MB:-1024}
entries=${ENTRIES:-100000}
dir_files=${DIR_FILES:-2000}
runs=${RUNS:-3}
cases=${CASES:-download upload list memory dir4k four256}
results="$root/bench/results"
mkdir -p "$results"
for c in $cases; do
    case $c in
    download | upload | list | memory | dir4k | four256) ;;
    *) echo "unknown case $c (known: download upload list memory dir4k four256)" >&2; exit 2 ;;
    esac
done
has() { [[ " $cases " == *" $1 "* ]]; }

[ "$(id -u)" -eq 0 ] || { echo "run-bench.sh needs root (it starts sshd)" >&2; exit 1; }
for cmd in sshd sftp /usr/bin/time ssh-keygen; do
    command -v "$cmd" >/dev/null || [ -x "$cmd" ] || [ -x "/usr/sbin/$cmd" ] || {
        echo "missing $cmd: run ./test once (it installs what is needed)" >&2; exit 1; }
done

libssh=$("$root/scripts/linux-libssh.sh" | tail -n 1)
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUELM_LIBSSH_PREFIX="$libssh" >/dev/null
ninja -C "$root/build/release" quelmfile-bench >/dev/null
bench="$root/build/release/bench/quelmfile-bench"

QUELMFILE_PASSWORD=$(bash "$root/tests/fixtures/prepare-test-user.sh")
export QUELMFILE_PASSWORD
user=quelmtest
home=$(getent passwd "$user" | cut -d: -f6)

work=$(mktemp -d)
data="$home/quelm-bench"
sshd_pid=
windows=${WINDOWS_BENCH:-}
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
    [ -z "$windows" ] || sh "$root/tests/windows/wine-prefix.sh" cleanup "$work/wine" >/dev/null 2>&1 || true
    rm -rf "$work" "$data"
}
trap cleanup EXIT

mkdir -p /run/sshd
for t in ed25519 ecdsa rsa; do ssh-keygen -q -N "" -t "$t" -f "$work/host_$t"; done
port=
for p in $(seq 42311 42399); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port=$p; break; fi
done
cat >"$work/sshd_config" <<CFG
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_ed25519
HostKey $work/host_ecdsa
HostKey $work/host_rsa
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication no
UsePAM no
StrictModes no
AllowUsers $user
PidFile $work/sshd.pid
Subsystem sftp /usr/lib/openssh/sftp-server
CFG
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

echo "preparing files for: $cases…"
mkdir -p "$data"
if has download || has upload || has memory; then
    head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$data/file.bin"
    cp "$data/file.bin" "$work/up.bin"
fi
if has memory; then head -c "$((big_mb * 1024 * 1024))" /dev/urandom >"$data/big.bin"; fi
if has list; then mkdir -p "$data/many"; (cd "$data/many" && seq -f "entry-%06g" 1 "$entries" | xargs touch); fi
if has dir4k; then
    mkdir -p "$data/dir4k"
    head -c "$((dir_files * 4096))" /dev/urandom | (cd "$data/dir4k" && split -b 4096 -d -a 6 - small-)
fi
if has four256; then
    mkdir -p "$data/four"
    for i in 1 2 3 4; do head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$data/four/f$i.bin"; done
fi
chown -R "$user:" "$data"

printf '#!/bin/sh\nprintf "%%s\\n" "$QUELMFILE_PASSWORD"\n' >"$work/askpass"
chmod 700 "$work/askpass"
# parallel BATCH... -- COMMAND: one COMMAND per batch file (on its stdin), all started together;
# ends when all have ended, and fails when any failed.
cat >"$work/parallel" <<'SH'
#!/usr/bin/env bash
batches=()
while [ "$1" != -- ]; do batches+=("$1"); shift; done
shift
pids=()
for b in "${batches[@]}"; do "$@" <"$b" & pids+=($!); done
rc=0
for p in "${pids[@]}"; do wait "$p" || rc=1; done
exit $rc
SH
chmod 700 "$work/parallel"

# One measured run: label, then the command. Records wall, user, sys and peak memory.
measure() {
    local label=$1; shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >"$work/out" 2>"$work/err" || {
        echo "$label failed:" >&2; cat "$work/err" >&2; exit 1; }
    read -r wall usr sys rss <"$work/time"
    awk -v l="$label" -v w="$wall" -v u="$usr" -v s="$sys" -v m="$rss" \
        'BEGIN { printf "%-38s wall %7.2f s   cpu %7.2f s   peak %8d KB\n", l, w, u + s, m }' | tee -a "$results/latest.txt"
}

ours() {
    measure "$1" "$bench" --host 127.0.0.1 --port "$port" --user "$user" \
        --known-hosts "$work/known_hosts" --accept-new-host-key "${@:2}"
    cat "$work/out" >>"$results/latest.txt"
}
if [ -n "$windows" ]; then
    windows=$(cd "$(dirname "$windows")" && pwd)/$(basename "$windows")
    sdk=${QUELM_WINDOWS_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/quelm-file/windows-sdk-qt6.4.2}
    sh "$root/tests/windows/wine-prefix.sh" setup "$work/wine" >/dev/null
    wine_env=(env WINEPREFIX="$work/wine" WINEDEBUG=-all DISPLAY=":$(cat "$work/wine.display")"
              WINEPATH="$(WINEPREFIX="$work/wine" winepath -w "$sdk/bin")")
    # A Windows desktop is always there; Wine starts one for the first window of a program and
    # ends it after the last, which costs a program with windows seconds at each start. Notepad
    # keeps it up for the whole run, as it is on Windows.
    "${wine_env[@]}" wine notepad >/dev/null 2>&1 &
    psftp=${PSFTP:-$("$root/bench/build-psftp.sh")}
    (umask 077 && printf '%s\n' "$QUELMFILE_PASSWORD" >"$work/password")
    hostkeys=()
    for t in ed25519 ecdsa rsa; do
        hostkeys+=(-hostkey "$(ssh-keygen -l -E sha256 -f "$work/host_$t.pub" | cut -d' ' -f2)")
    done
fi
# The prefix's wineserver (kept running by wine-prefix.sh), found by its WINEPREFIX.
wineserver_pid() {
    local p
    for p in $(pgrep -x 'wineserver(64)?'); do
        tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$work/wine" && { echo "$p"; return; }
    done
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# measure_wine LABEL MB COMMAND...: measure, plus wineserver's CPU during the run on a line of its
# own; with COUNT_CALLS=1, first one run under strace that counts the system calls per MB.
measure_wine() {
    local label=$1 mb=$2; shift 2
    local ws before after
    ws=$(wineserver_pid)
    [ -n "$ws" ] || { echo "no wineserver runs for $work/wine" >&2; exit 1; }
    if [ "${COUNT_CALLS:-}" = 1 ] && [ -z "${counted[$label]:-}" ]; then
        counted[$label]=1
        strace -c -f -o "$work/strace.server" -p "$ws" 2>/dev/null &
        local tracer=$!
        sleep 0.5
        strace -c -f -o "$work/strace.client" "$@" >"$work/out" 2>"$work/err" || {
            echo "$label failed under strace:" >&2; cat "$work/err" >&2; exit 1; }
        kill -INT "$tracer"; wait "$tracer" 2>/dev/null || true
        awk -v l="$label" -v mb="$mb" '
            FNR == 1 { who = (FILENAME ~ /server/) ? "wineserver" : "process" }
            # strace -c columns: % time, seconds, usecs/call, calls, errors (may be empty), syscall
            $NF == "total" { tot[who] = $4 }
            / (recvfrom|recvmsg|sendto|sendmsg|read|write|writev|readv|poll|ppoll|epoll_wait|epoll_pwait|select|pselect6)$/ { io[who] += $4 }
            END { printf "calls per MB, %s: process %.0f (i/o %.0f), wineserver %.0f (i/o %.0f)\n", l,
                  tot["process"] / mb, io["process"] / mb, tot["wineserver"] / mb, io["wineserver"] / mb }' \
            "$work/strace.client" "$work/strace.server" | tee -a "$results/latest.txt"
    fi
    before=$(cpu_ticks "$ws")
    measure "$label" "$@"
    after=$(cpu_ticks "$ws")
    awk -v w="$(cut -d' ' -f1 <"$work/time")" -v mb="$mb" -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "{\"wineserver_cpu_s\":%.2f,\"wall_mb_per_s\":%.1f}\n", t / hz, mb / w }' | tee -a "$results/latest.txt"
}
declare -A counted=()
# The Windows build under Wine: local paths through drive Z:.
ours_windows() {
    measure_wine "$1" "$size_mb" "${wine_env[@]}" wine "$windows" --host 127.0.0.1 --port "$port" --user "$user" \
        --known-hosts "Z:$work/known_hosts.windows" --accept-new-host-key "${@:2}"
    cat "$work/out" >>"$results/latest.txt"
}
# psftp.exe under the same Wine, the password from a file, the host key pinned to this sshd's.
psftp_windows() {
    printf '%s\n' "$2" >"$work/psftp.batch"
    measure_wine "$1" "$size_mb" "${wine_env[@]}" wine "$psftp" -batch -be -P "$port" -l "$user" \
        -pwfile "Z:$work/password" "${hostkeys[@]}" -b "Z:$work/psftp.batch" 127.0.0.1
}
# sftp with the test account's password (from the askpass helper, never on a command line).
sftp_head=(env SSH_ASKPASS="$work/askpass" SSH_ASKPASS_REQUIRE=force sftp -v)
sftp_tail=(-P "$port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PubkeyAuthentication=no
           "$user@127.0.0.1")
rq=(-B 16384 -R 4)
# theirs LABEL BATCH [SFTP OPTIONS]: one sftp, -B 16384 -R 4 unless the options say otherwise.
theirs() {
    local label=$1 batch=$2; shift 2
    theirs_with "$label" "$batch" "${rq[@]}" "$@"
}
theirs_with() {
    local label=$1 batch=$2; shift 2
    printf '%s\n' "$batch" >"$work/batch"
    measure "$label" "${sftp_head[@]}" "$@" "${sftp_tail[@]}" <"$work/batch"
    grep -o 'kex: server->client cipher: [^ ]* MAC: [^ ]*' "$work/err" | head -1 >>"$results/latest.txt" || true
}
# theirs_parallel LABEL "BATCH1|BATCH2|…" [SFTP OPTIONS]: one sftp per batch, all started together.
# Wall time until the last ends; CPU summed over all of them; peak memory of the largest process.
theirs_parallel() {
    local label=$1 batches=$2; shift 2
    local files=() i=0 list b
    IFS='|' read -r -a list <<<"$batches"
    for b in "${list[@]}"; do
        i=$((i + 1))
        printf '%s\n' "$b" >"$work/batch$i"
        files+=("$work/batch$i")
    done
    measure "$label" "$work/parallel" "${files[@]}" -- "${sftp_head[@]}" "$@" "${sftp_tail[@]}"
    grep -o 'kex: server->client cipher: [^ ]* MAC: [^ ]*' "$work/err" | head -1 >>"$results/latest.txt" || true
}

: >"$results/latest.txt"
echo "== $(date -u +%FT%TZ), $(nproc) cores, median of $runs runs, taken in turns; cases: $cases" | tee -a "$results/latest.txt"
same_algs=(-c aes128-ctr -o MACs=hmac-sha2-256-etm@openssh.com)
sync

# Every run writes fresh files, which are removed and synced before the next run, so that no
# run pays for another's writeback; the case's source files are read once more so that every
# run finds them in the server's cache.
settle() {  # settle SOURCE TARGET...: SOURCE under the server's folder
    local src=$1; shift
    rm -rf "$@"
    sync
    find "$data/$src" -type f -exec cat {} + >/dev/null
}
# A fresh, empty local folder for a download.
fresh() { rm -rf "$work/dl"; mkdir "$work/dl"; }
same_tree() { diff -rq "$1" "$2" >/dev/null || { echo "downloaded files differ: $2" >&2; exit 1; }; }
expect_done() {
    grep -q "\"done\":$1,\"failed\":0" "$work/out" || { echo "expected $1 files done:" >&2; cat "$work/out" >&2; exit 1; }
}

# One contender of a case per call: the case's name and the contender's number.
case_download() {
    case $1 in
    0) ours   "quelm download ${size_mb}MB" download "$data/file.bin" "$work/down.bin"
       cmp "$work/down.bin" "$data/file.bin" ;;
    1) theirs "sftp download ${size_mb}MB (default)" "get $data/file.bin $work/down.bin" ;;
    2) theirs "sftp download ${size_mb}MB (same algs)" "get $data/file.bin $work/down.bin" "${same_algs[@]}" ;;
    3) ours_windows "quelm.exe (Wine) download ${size_mb}MB" download "$data/file.bin" "Z:$work/down.bin"
       cmp "$work/down.bin" "$data/file.bin" ;;
    4) psftp_windows "psftp.exe (Wine) download ${size_mb}MB" "get $data/file.bin Z:$work/down.bin"
       cmp "$work/down.bin" "$data/file.bin" ;;
    esac
    settle file.bin "$work/down.bin"
}
case_upload() {
    case $1 in
    0) ours   "quelm upload ${size_mb}MB" upload "$work/up.bin" "$data/up.bin"
       cmp "$work/up.bin" "$data/up.bin" ;;
    1) theirs "sftp upload ${size_mb}MB (default)" "put $work/up.bin $data/up.bin" ;;
    2) theirs "sftp upload ${size_mb}MB (same algs)" "put $work/up.bin $data/up.bin" "${same_algs[@]}" ;;
    3) ours_windows "quelm.exe (Wine) upload ${size_mb}MB" upload "Z:$work/up.bin" "$data/up.bin"
       cmp "$work/up.bin" "$data/up.bin" ;;
    4) psftp_windows "psftp.exe (Wine) upload ${size_mb}MB" "put Z:$work/up.bin $data/up.bin"
       cmp "$work/up.bin" "$data/up.bin" ;;
    esac
    settle file.bin "$data/up.bin"
}
case_list() {
    case $1 in
    0) ours   "quelm list $entries" list "$data/many" ;;
    1) theirs "sftp ls -1 $entries (default)" "ls -1 $data/many" ;;
    2) theirs "sftp ls -1 $entries (same algs)" "ls -1 $data/many" "${same_algs[@]}" ;;
    esac
}
# The folder: the window's "Download ↓" of a folder row against sftp's get -r.
case_dir4k() {
    local batch="lcd $work/dl
get -r $data/dir4k"
    fresh
    case $1 in
    0) ours   "quelm get-dir ${dir_files}x4KiB" get-dir "$data/dir4k" "$work/dl"
       expect_done "$dir_files" ;;
    1) theirs "sftp get -r ${dir_files}x4KiB (default)" "$batch" ;;
    2) theirs "sftp get -r ${dir_files}x4KiB (same algs)" "$batch" "${same_algs[@]}" ;;
    3) theirs_with "sftp get -r ${dir_files}x4KiB (no -B -R)" "$batch" ;;
    esac
    same_tree "$data/dir4k" "$work/dl/dir4k"
    settle dir4k "$work/dl"
}
# Four files started together: the window's "Download ↓" of four selected rows against four
# sftp processes.
case_four256() {
    local batches="" i
    for i in 1 2 3 4; do batches+="${batches:+|}get $data/four/f$i.bin $work/dl/f$i.bin"; done
    fresh
    case $1 in
    0) ours   "quelm get 4x${size_mb}MB" get "$work/dl" "$data/four" f1.bin f2.bin f3.bin f4.bin
       expect_done 4 ;;
    1) theirs_parallel "sftp x4 get 4x${size_mb}MB (default)" "$batches" "${rq[@]}" ;;
    2) theirs_parallel "sftp x4 get 4x${size_mb}MB (same algs)" "$batches" "${rq[@]}" "${same_algs[@]}" ;;
    3) theirs_parallel "sftp x4 get 4x${size_mb}MB (no -B -R)" "$batches" ;;
    esac
    for i in 1 2 3 4; do cmp "$work/dl/f$i.bin" "$data/four/f$i.bin"; done
    settle four "$work/dl"
}
contenders() {
    case $1 in
    dir4k | four256) echo 4 ;;
    download | upload) [ -n "$windows" ] && echo 5 || echo 3 ;;
    *) echo 3 ;;
    esac
}

has download && settle file.bin
# The contenders take turns at going first, so that none always meets the machine in the same
# state.
for run in $(seq "$runs"); do
    for c in $cases; do
        [ "$c" = memory ] && continue
        n=$(contenders "$c")
        for k in $(seq 0 $((n - 1))); do
            "case_$c" $(( (run + k) % n ))
        done
    done
done
if has memory; then
    ours "quelm download ${big_mb}MB (memory)" download "$data/big.bin" "$work/down.bin"
    rm -f "$work/down.bin"
    ours "quelm download ${size_mb}MB (memory)" download "$data/file.bin" "$work/down.bin"
    rm -f "$work/down.bin"
fi

# Medians of wall and CPU time, case by case; the largest peak memory and, for this program, the longest
# stall of the event loop over all runs. A stall over 50 ms is one a person at the window would feel.
echo
echo "== medians (peak and stall: the largest of all runs)" | tee -a "$results/latest.txt"
grep -E '^(sftp|psftp|quelm|\{)' "$results/latest.txt" | grep -v '(memory)' |
    awk '/^\{/ { if (last != "" && match($0, /"longest_stall_ms":[0-9]+/)) {
                     v = substr($0, RSTART + 19, RLENGTH - 19) + 0; if (!(last in st) || v > st[last]) st[last] = v }
                 if (last != "" && match($0, /"wineserver_cpu_s":[0-9.]+/)) ws[last] = ws[last] " " substr($0, RSTART + 19, RLENGTH - 19)
                 if (last != "" && match($0, /"wall_mb_per_s":[0-9.]+/)) mbs[last] = mbs[last] " " substr($0, RSTART + 16, RLENGTH - 16)
                 next }
         { label = $0; sub(/ +wall.*/, "", label); w[label] = w[label] " " $(NF-7); c[label] = c[label] " " $(NF-4);
           if ($(NF-1) + 0 > p[label]) p[label] = $(NF-1) + 0
           if (!(label in seen)) { seen[label] = 1; order[++n] = label }
           last = label }
         function median(s,   a, k, i, j, t) { k = split(s, a, " ");
             for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
             return a[int((k + 1) / 2)] }
         END { for (i = 1; i <= n; i++) {
                   l = order[i]; stall = (l in st) ? sprintf("   stall %4d ms%s", st[l], st[l] > 50 ? " (over 50 ms)" : "") : ""
                   wine = (l in ws) ? sprintf("   wineserver cpu %6.2f s   %6.1f MB/s", median(ws[l]), median(mbs[l])) : ""
                   printf "%-38s wall %7.2f s   cpu %7.2f s   peak %8d KB%s%s\n", l, median(w[l]), median(c[l]), p[l], stall, wine } }' |
    tee -a "$results/latest.txt"
grep '(memory)' "$results/latest.txt" || true

# The goals of dir4k and list: this program's medians against each sftp line of the same case, as
# ratios (below 1.00 is ahead of sftp), with the peak memory of both.
if has dir4k || has list; then
    echo
    echo "== goals: quelm against sftp (ratios of medians; peak: the largest of all runs)" | tee -a "$results/latest.txt"
    sed -n '/^== medians/,$p' "$results/latest.txt" | grep -E '^(sftp|quelm) ' |
        awk '{ label = $0; sub(/ +wall.*/, "", label)
               c = label ~ /^quelm get-dir |^sftp get -r / ? "dir4k" : label ~ /^quelm list |^sftp ls -1 / ? "list" : ""
               if (c == "") next
               for (k = 1; k < NF; k++) {
                   if ($k == "wall") w = $(k + 1); else if ($k == "cpu") u = $(k + 1); else if ($k == "peak") m = $(k + 1) }
               if (label ~ /^quelm/) { ow[c] = w; oc[c] = u; op[c] = m; next }
               n++; cs[n] = c; tl[n] = label; tw[n] = w; tc[n] = u; tp[n] = m }
             function ratio(a, b) { return b > 0 ? sprintf("%.2fx", a / b) : "-" }
             END { for (i = 1; i <= n; i++) { c = cs[i]; if (!(c in ow)) continue
                       printf "%-6s vs %-36s wall %s  cpu %s  peak %s (%d KB against %d KB)\n", c, tl[i],
                              ratio(ow[c], tw[i]), ratio(oc[c], tc[i]), ratio(op[c], tp[i]), op[c], tp[i] } }' |
        tee -a "$results/latest.txt"
fi
