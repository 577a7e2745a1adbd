#!/usr/bin/env bash
# Installs LibreOffice Writer without its desktop parts (what the DOCX export
# test opens the file with, headless), when it is missing. Kept apart from
# scripts/install-deps.sh because it is large: only the test run asks for it.
set -euo pipefail
if command -v soffice >/dev/null 2>&1; then exit 0; fi
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "install-office: installing libreoffice-writer-nogui"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends libreoffice-writer-nogui
