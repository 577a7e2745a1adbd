#!/usr/bin/env bash
# Exporting a project as DOCX, PDF and EPUB from the web page in Debian's
# Chromium against a freshly started service, and reading the files back.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "export browser" "$here"/export.test.mjs
