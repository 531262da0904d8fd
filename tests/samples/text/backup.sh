#!/bin/sh
# Copies the home folders to the backup disk and keeps the last seven copies.
set -eu
target=/mnt/backup/$(date +%Y-%m-%d)
mkdir -p "$target"
for dir in /home/*; do
  name=$(basename "$dir")
  tar -czf "$target/$name.tar.gz" -C /home "$name"
done
ls -1d /mnt/backup/* | sort | head -n -7 | xargs -r rm -rf
echo "backup written to $target"
