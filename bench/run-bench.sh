#!/usr/bin/env bash
# Measures quelmfile-bench against OpenSSH's sftp client on loopback: same server, same files,
# same run. Needs root (it starts its own sshd for the test account). Prints a table and keeps
# the raw figures in bench/results/.
#   SIZE_MB=256 BIG_MB=1024 ENTRIES=100000 RUNS=3 bench/run-bench.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${SIZE_MB:-256}
big_mb=${BIG_MB:-1024}
entries=${ENTRIES:-100000}
runs=${RUNS:-3}
results="$root/bench/results"
mkdir -p "$results"

[ "$(id -u)" -eq 0 ] || { echo "run-bench.sh needs root (it starts sshd)" >&2; exit 1; }
for cmd in sshd sftp /usr/bin/time ssh-keygen; do
    command -v "$cmd" >/dev/null || [ -x "$cmd" ] || [ -x "/usr/sbin/$cmd" ] || {
        echo "missing $cmd: run ./test once (it installs what is needed)" >&2; exit 1; }
done

cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$root/build/release" quelmfile-bench >/dev/null
bench="$root/build/release/bench/quelmfile-bench"

QUELMFILE_PASSWORD=$(bash "$root/tests/fixtures/prepare-test-user.sh")
export QUELMFILE_PASSWORD
user=quelmtest
home=$(getent passwd "$user" | cut -d: -f6)

work=$(mktemp -d)
data="$home/quelm-bench"
sshd_pid=
cleanup() {
    [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null || true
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

echo "preparing files ($size_mb MB, $big_mb MB, $entries entries)…"
mkdir -p "$data/many"
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$data/file.bin"
head -c "$((big_mb * 1024 * 1024))" /dev/urandom >"$data/big.bin"
(cd "$data/many" && seq -f "entry-%06g" 1 "$entries" | xargs touch)
chown -R "$user:" "$data"
cp "$data/file.bin" "$work/up.bin"

printf '#!/bin/sh\nprintf "%%s\\n" "$QUELMFILE_PASSWORD"\n' >"$work/askpass"
chmod 700 "$work/askpass"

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
theirs() {
    local label=$1 batch=$2; shift 2
    printf '%s\n' "$batch" >"$work/batch"
    measure "$label" env SSH_ASKPASS="$work/askpass" SSH_ASKPASS_REQUIRE=force \
        sftp -v -B 16384 -R 4 -P "$port" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null \
        -o PubkeyAuthentication=no "$@" "$user@127.0.0.1" <"$work/batch"
    grep -o 'kex: server->client cipher: [^ ]* MAC: [^ ]*' "$work/err" | head -1 >>"$results/latest.txt" || true
}

: >"$results/latest.txt"
echo "== $(date -u +%FT%TZ), $(nproc) cores, median of $runs runs, taken in turns" | tee -a "$results/latest.txt"
same_algs=(-c aes128-ctr -o MACs=hmac-sha2-256-etm@openssh.com)
sync

# Every run writes a fresh file, which is removed and synced before the next one, so that no
# run pays for another's writeback; the file to download is read once more so that every run
# finds it in the server's cache.
settle() { rm -f "$@"; sync; cat "$data/file.bin" >/dev/null; }
settle
# The three contenders take turns at going first, so that none always meets the machine in the
# same state.
for run in $(seq "$runs"); do
    for k in 0 1 2; do
        case $(( (run + k) % 3 )) in
        0) ours   "quelm download ${size_mb}MB" download "$data/file.bin" "$work/down.bin"
           cmp "$work/down.bin" "$data/file.bin" ;;
        1) theirs "sftp download ${size_mb}MB (default)" "get $data/file.bin $work/down.bin" ;;
        2) theirs "sftp download ${size_mb}MB (same algs)" "get $data/file.bin $work/down.bin" "${same_algs[@]}" ;;
        esac
        settle "$work/down.bin"
    done
    for k in 0 1 2; do
        case $(( (run + k) % 3 )) in
        0) ours   "quelm upload ${size_mb}MB" upload "$work/up.bin" "$data/up.bin"
           cmp "$work/up.bin" "$data/up.bin" ;;
        1) theirs "sftp upload ${size_mb}MB (default)" "put $work/up.bin $data/up.bin" ;;
        2) theirs "sftp upload ${size_mb}MB (same algs)" "put $work/up.bin $data/up.bin" "${same_algs[@]}" ;;
        esac
        settle "$data/up.bin"
    done
    for k in 0 1 2; do
        case $(( (run + k) % 3 )) in
        0) ours   "quelm list $entries" list "$data/many" ;;
        1) theirs "sftp ls -1 $entries (default)" "ls -1 $data/many" ;;
        2) theirs "sftp ls -1 $entries (same algs)" "ls -1 $data/many" "${same_algs[@]}" ;;
        esac
    done
done
ours "quelm download ${big_mb}MB (memory)" download "$data/big.bin" "$work/down.bin"
rm -f "$work/down.bin"
ours "quelm download ${size_mb}MB (memory)" download "$data/file.bin" "$work/down.bin"

echo
echo "== medians" | tee -a "$results/latest.txt"
grep -E '^(quelm|sftp) ' "$results/latest.txt" | grep -v '(memory)' |
    awk '{ label = $0; sub(/ +wall.*/, "", label); w[label] = w[label] " " $(NF-7); c[label] = c[label] " " $(NF-4);
           if (!(label in seen)) { seen[label] = 1; order[++n] = label } }
         function median(s,   a, k, i, j, t) { k = split(s, a, " ");
             for (i = 1; i <= k; i++) for (j = i + 1; j <= k; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
             return a[int((k + 1) / 2)] }
         END { for (i = 1; i <= n; i++) printf "%-38s wall %7.2f s   cpu %7.2f s\n", order[i], median(w[order[i]]), median(c[order[i]]) }' |
    sort -s -k2,2 | tee -a "$results/latest.txt"
grep '(memory)' "$results/latest.txt"
