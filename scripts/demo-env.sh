# The environment of the demo wallet, sourced by scripts/run (and by the start-up test, which
# checks it). The demo keeps its wallet in its build folder, set through the release identifier's
# variable, so that trying it never puts a demo key or journal in the per-user directory a release
# build opens (~/.local/share/ru.brastelo.zarvo). Usage: source scripts/demo-env.sh <build folder>
ZARVO_APP_DATA="$(realpath -m "$1")/wallet-data"
export ZARVO_APP_DATA
