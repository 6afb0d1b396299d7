#!/usr/bin/env bash
# Fills the program folder `make run` uses with the files of the demo it lacks,
# so the crew keeps its own files. The settings (the bots' passwords) and the
# link's accounts are made for their owner alone, whatever the umask.
# Usage: prepare-demo.sh DEMO-SOURCE PROGRAM-FOLDER
set -euo pipefail
src=$1
home=$2
mkdir -p "$home"
for f in qvbot.ini Preferences/Server.txt; do
  [[ -e "$home/$f" ]] || install -D -m 600 "$src/$f" "$home/$f"
done
cp -r -n "$src/." "$home/"
