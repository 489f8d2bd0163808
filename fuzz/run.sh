#!/usr/bin/env bash
# Builds the fuzz targets with clang, seeds their corpora with real agent replies and key files
# made by ssh-agent, ssh-keygen and openssl, and runs each for a while (default 300 s).
#
# Usage: fuzz/run.sh [seconds] [build directory]      e.g. fuzz/run.sh 600
# Crashes are written to BUILD/crashes/; turn each into a test case under tests/core/ssh.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${1:-300}
BUILD=${2:-$ROOT/build-fuzz}

cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$BUILD"

seeds=$BUILD/seeds
rm -rf "$seeds"
mkdir -p "$seeds/keys" "$seeds/replies" "$BUILD/corpus/key_file" "$BUILD/corpus/agent_reply" "$BUILD/crashes"

# Key files of every kind the loader meets; the first byte of each seed picks the passphrase.
k=$seeds/keys
ssh-keygen -q -t ed25519 -N '' -f "$k/ed25519"
ssh-keygen -q -t ed25519 -N pass -a 1 -f "$k/ed25519-enc"
ssh-keygen -q -t rsa -b 1024 -N '' -f "$k/rsa"
ssh-keygen -q -t rsa -b 1024 -N pass -a 1 -f "$k/rsa-enc"
ssh-keygen -q -t ecdsa -N '' -f "$k/ecdsa"
openssl ecparam -name prime256v1 -genkey -noout -out "$k/sec1-256.pem"
openssl ecparam -name secp521r1 -genkey -noout -param_enc explicit -out "$k/sec1-521x.pem"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$k/pkcs8-384.pem"
openssl genpkey -algorithm ED25519 -out "$k/pkcs8-ed.pem"
openssl genrsa -traditional -out "$k/pkcs1.pem" 1024 2>/dev/null
for f in "$k"/*; do
  case $f in *.pub) continue ;; esac
  { printf '\001'; cat "$f"; } >"$BUILD/corpus/key_file/$(basename "$f")"
done

# Agent replies: a real agent's identity list and signature, captured through ssh-add.
agent_sock=$seeds/agent.sock
ssh-agent -D -a "$agent_sock" >/dev/null 2>&1 &
agent_pid=$!
trap 'kill "$agent_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "$agent_sock" ] && break; sleep 0.05; done
SSH_AUTH_SOCK=$agent_sock ssh-add -q "$k/ed25519" "$k/rsa"
python3 - "$agent_sock" "$BUILD/corpus/agent_reply" <<'PY'
import socket, struct, sys
path, out = sys.argv[1], sys.argv[2]
def ask(payload):
    s = socket.socket(socket.AF_UNIX); s.connect(path)
    s.sendall(struct.pack('>I', len(payload)) + payload)
    n = struct.unpack('>I', s.recv(4, socket.MSG_WAITALL))[0]
    reply = s.recv(n, socket.MSG_WAITALL); s.close(); return reply
ids = ask(b'\x0b')
open(out + '/identities', 'wb').write(ids)
blob_len = struct.unpack('>I', ids[5:9])[0]
blob = ids[9:9 + blob_len]
sign = ask(b'\x0d' + struct.pack('>I', len(blob)) + blob + struct.pack('>I', 4) + b'data' + b'\0\0\0\0')
open(out + '/signature', 'wb').write(sign)
open(out + '/failure', 'wb').write(b'\x05')
PY
kill "$agent_pid"

export LSAN_OPTIONS=suppressions=$ROOT/fuzz/lsan.supp
for target in agent_reply key_file; do
  echo "fuzzing $target for $SECONDS_EACH s"
  "$BUILD/fuzz_$target" -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=4096 \
    -artifact_prefix="$BUILD/crashes/$target-" -print_final_stats=1 "$BUILD/corpus/$target" \
    2>"$BUILD/$target.log" || { tail -n 40 "$BUILD/$target.log"; exit 1; }
  grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::peak_rss)' "$BUILD/$target.log" || true
done
