#!/usr/bin/env bash
# A third-party OpenID Connect client (the openid-client library) signs a
# writer in against a freshly started service, through its own pages.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../../lib/browser-suite.sh" "OpenID Connect client" "$here"/oidc.test.mjs
