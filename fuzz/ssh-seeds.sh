#!/usr/bin/env bash
# Writes seed corpora for the SSH fuzz targets into DIR: key files of every kind the key loader
# meets (made by ssh-keygen and openssl; the first byte of each seed picks the passphrase), and
# the replies of a real ssh-agent.
#
# Usage: fuzz/ssh-seeds.sh DIR
#   then e.g. LSAN_OPTIONS=suppressions=fuzz/lsan.supp \
#     build-fuzz/bin/SSHPrivateKeyFileFuzz -max_total_time=300 DIR/SSHPrivateKeyFileFuzz
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 DIR" >&2; exit 2; }
OUT=$1
keys=$OUT/SSHPrivateKeyFileFuzz
replies=$OUT/SSHAgentReplyFuzz
scratch=$(mktemp -d)
agent_pid=
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$keys" "$replies"

k=$scratch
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
  { printf '\001'; cat "$f"; } >"$keys/$(basename "$f")"
done

agent_sock=$scratch/agent.sock
ssh-agent -D -a "$agent_sock" >/dev/null 2>&1 &
agent_pid=$!
for _ in $(seq 100); do [ -S "$agent_sock" ] && break; sleep 0.05; done
SSH_AUTH_SOCK=$agent_sock ssh-add -q "$k/ed25519" "$k/rsa"
python3 - "$agent_sock" "$replies" <<'PY'
import socket, struct, sys
path, out = sys.argv[1], sys.argv[2]
def ask(payload):
    s = socket.socket(socket.AF_UNIX)
    s.connect(path)
    s.sendall(struct.pack('>I', len(payload)) + payload)
    n = struct.unpack('>I', s.recv(4, socket.MSG_WAITALL))[0]
    reply = s.recv(n, socket.MSG_WAITALL)
    s.close()
    return reply
ids = ask(b'\x0b')
open(out + '/identities', 'wb').write(ids)
blob_len = struct.unpack('>I', ids[5:9])[0]
blob = ids[9:9 + blob_len]
sign = ask(b'\x0d' + struct.pack('>I', len(blob)) + blob + struct.pack('>I', 4) + b'data' + b'\0\0\0\0')
open(out + '/signature', 'wb').write(sign)
open(out + '/failure', 'wb').write(b'\x05')
PY
echo "seeds in $keys and $replies"
