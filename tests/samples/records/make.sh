#!/bin/sh
# Makes the record- and key-file samples of the carver's format tests. Run by hand (never by CI)
# with gnupg, openssl, par2, tcpdump and python3 installed:
#   apt-get install gnupg openssl par2 tcpdump python3
set -eu
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# OpenPGP: an exported RSA public key with its user id, signature and subkey; the secret key
# without a passphrase; a message encrypted to that key; a message encrypted with a passphrase from
# standard input (its length unknown to gpg, so the data packet comes in partial-length chunks).
export GNUPGHOME="$work/gnupg"
mkdir -m 700 "$GNUPGHOME"
gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
  --quick-gen-key 'Kovrinta Sample <sample@example.org>' rsa2048 default never
fpr=$(gpg --batch --with-colons --list-keys | awk -F: '/^fpr/ {print $10; exit}')
gpg --batch --quiet --pinentry-mode loopback --passphrase '' --quick-add-key "$fpr" rsa2048 encr never
gpg --batch --export "$fpr" > key.gpg
gpg --batch --pinentry-mode loopback --passphrase '' --export-secret-keys "$fpr" > secret.gpg
printf 'A line of text to encrypt.\n' > "$work/plain.txt"
gpg --batch --quiet --trust-model always --compress-algo none -r "$fpr" -o message.gpg -e "$work/plain.txt"
head -c 12000 /dev/urandom > "$work/random.bin"
gpg --batch --quiet --pinentry-mode loopback --passphrase 'sample' --compress-algo none \
  -c < "$work/random.bin" > symmetric.gpg

# PKCS #12: a self-signed certificate and its key.
openssl req -x509 -newkey rsa:2048 -nodes -subj '/CN=Kovrinta sample' -days 3650 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout pass:sample -out store.pfx

# A binary property list.
python3 - <<'PY'
import plistlib, datetime
data = {"Name": "Kovrinta", "Count": 42, "Ratio": 0.5, "Items": ["a", "b", "c"] * 20,
        "When": datetime.datetime(2026, 12, 15, 12, 0, 0), "Blob": bytes(range(200))}
with open("sample.plist", "wb") as f:
    plistlib.dump(data, f, fmt=plistlib.FMT_BINARY, sort_keys=True)
PY

# A PAR 2.0 recovery set: the index volume and one recovery volume.
head -c 6000 /dev/urandom > "$work/data.bin"
(cd "$work" && par2 create -q -q -s512 -c4 -n1 set.par2 data.bin)
cp "$work/set.par2" set.par2
cp "$work"/set.vol*.par2 set.vol.par2

# A packet capture of a few UDP datagrams on the loopback interface.
tcpdump -q -i lo -c 5 -w "$work/udp.pcap" udp port 9999 2>/dev/null &
sleep 1
python3 - <<'PY'
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
for i in range(5):
    s.sendto(bytes([65 + i]) * (40 + 30 * i), ("127.0.0.1", 9999))
    time.sleep(0.1)
PY
wait
cp "$work/udp.pcap" udp.pcap
