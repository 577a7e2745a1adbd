# Sourced by the build, test and bench scripts: puts the Node.js that
# scripts/install-deps.sh fetched (when the system's was too old) first on
# PATH. Without one it changes nothing. Sets penwold_toolchain_dir.
#
#   source scripts/toolchain-path.sh     (BUILD_DIR as the Makefile's, default build)
penwold_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
penwold_toolchain_dir=${BUILD_DIR:-build}
case "$penwold_toolchain_dir" in /*) ;; *) penwold_toolchain_dir=$penwold_repo/$penwold_toolchain_dir ;; esac
penwold_toolchain_dir=$penwold_toolchain_dir/toolchain
if [ -x "$penwold_toolchain_dir/node/bin/node" ]; then
  case ":$PATH:" in
    *":$penwold_toolchain_dir/node/bin:"*) ;;
    *) export PATH="$penwold_toolchain_dir/node/bin:$PATH" ;;
  esac
fi
