#!/usr/bin/env bash
# Notes and scans in Debian's Chromium against a freshly started service whose
# Gemini calls go to the fake provider of the service's own tests.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/fake-provider-suite.sh" "scan browser" "$here"/scan.test.mjs
