#!/bin/bash
# Desktop smoke test: starts the real client (its test build) on a virtual display, lets
# the embedded page load, has the page call commands over the real channel and checks the
# answers from outside the process. Writes a screenshot of the window.
#   smoke.sh <quorlen_smoke> <quorlen_probe> <artifacts folder>
# QUORLEN_SMOKE_KNOWN and QUORLEN_SMOKE_RAW name the registered JSON and raw-body
# commands to call; their expected answers come from the headless probe.
set -euo pipefail
smoke=$1
probe=$2
artifacts=$3
here=$(cd "$(dirname "$0")" && pwd)
known=${QUORLEN_SMOKE_KNOWN:-list_workspaces}
rawcmd=${QUORLEN_SMOKE_RAW:-canvas_write_media_chunk}

mkdir -p "$artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
export HOME=$work/home XDG_CACHE_HOME=$work/cache XDG_CONFIG_HOME=$work/config
export XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$work/outside"
chmod 700 "$XDG_RUNTIME_DIR"
media=$XDG_CACHE_HOME/io.quorlen.editor/pelta-media
mkdir -p "$media/chat"

# A 3x2 PNG inside the media folder, one outside it and a link from inside to outside.
python3 - "$media/chat/pic.png" "$work/outside/secret.png" <<'PY'
import struct, sys, zlib
def png(w, h):
    raw = b''.join(b'\x00' + b'\xff\x00\x00\xff' * w for _ in range(h))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))
for path in sys.argv[1:]:
    open(path, 'wb').write(png(3, 2))
PY
ln -s "$work/outside/secret.png" "$media/escape.png"

# What the headless dispatcher answers for the same calls.
printf '%s\n' "{\"cmd\":\"$known\",\"args\":{}}" \
  "{\"cmd\":\"$rawcmd\",\"bodyBase64\":\"AQIDBA==\",\"headers\":{\"x-quorlen-smoke\":\"a\"}}" \
  '{"cmd":"auth_login","bodyBase64":"AQIDBA=="}' \
  | "$probe" > "$work/probe.jsonl"

screenshot=$artifacts/desktop-smoke.png
rm -f "$screenshot"
sed -e "s|__KNOWN__|$known|" -e "s|__RAW__|$rawcmd|" \
    -e "s|__INSIDE__|$media/chat/pic.png|" -e "s|__OUTSIDE__|$work/outside/secret.png|" \
    -e "s|__LINK__|$media/escape.png|" -e "s|__DOTDOT__|$media/chat/../../pelta-media/chat/pic.png|" \
    -e "s|__SCREENSHOT__|$screenshot|" "$here/smoke_page.js" > "$work/page.js"
export QUORLEN_TEST_PAGE_SCRIPT=$work/page.js

status=0
timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" \
  dbus-run-session -- "$smoke" > "$work/out.jsonl" 2> "$work/err.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "quorlen_smoke ended with status $status" >&2
  cat "$work/out.jsonl" "$work/err.log" >&2
  exit 1
fi

python3 - "$work/out.jsonl" "$work/probe.jsonl" "$known" "$rawcmd" "$screenshot" <<'PY'
import json, os, sys
out_path, probe_path, known, rawcmd, screenshot = sys.argv[1:]
lines = [json.loads(l) for l in open(out_path) if l.strip().startswith('{')]
probe = [json.loads(l) for l in open(probe_path) if l.strip()]
errors = [l for l in lines if l.get('event') == 'error']
assert not errors, errors
results = next(l['results'] for l in lines if l.get('event') == 'results')
failures = []
def check(name, actual, expected):
    if actual != expected:
        failures.append(f'{name}: expected {expected!r}, got {actual!r}')

def as_outcome(answer):
    return {'ok': answer['ok']} if 'ok' in answer else {'rejected': answer['error'], 'type': 'string'}

check('page url', results['url'], 'quorlen://localhost/')
check('desktop flag', results['desktop'], True)
check('app element', results['appElement'], True)
check('inline script blocked by the policy', results['inlineScriptRan'], False)
check('unknown command', results['unknown'],
      {'rejected': 'Command no_such_command not found', 'type': 'string'})
check('known command (as the probe answers)', results['known'], as_outcome(probe[0]))
check('raw-body command (as the probe answers)', results['rawBody'], as_outcome(probe[1]))
check('bytes to a JSON command (as the probe answers)', results['bytesToJsonCommand'],
      as_outcome(probe[2]))
check('8 MiB raw body (as the probe answers)', results['bigBody'], as_outcome(probe[1]))
check('concurrent calls', results['concurrent'],
      [{'rejected': f'Command missing_{i} not found', 'type': 'string'} for i in range(50)])
check('isMaximized', results['isMaximized'], {'ok': False})
check('refused window operation', results['refusedWindowOp'],
      {'error': 'Command window.set_title not allowed by ACL'})
check('asset URL', results['convert'], 'asset://localhost/%2Ftmp%2Fa%20b%2Fc.png')
check('media inside the folder', results['insideImage'], {'loaded': True, 'width': 3})
check('media outside the folder', results['outsideImage'], {'loaded': False})
check('link out of the folder', results['linkImage'], {'loaded': False})
check('path with ..', results['dotDotImage'], {'loaded': False})
shots = [l for l in lines if l.get('event') == 'screenshot']
check('screenshot written', bool(shots and shots[0]['ok']) and os.path.getsize(screenshot) > 0, True)
if failures:
    print('\n'.join(failures), file=sys.stderr)
    sys.exit(1)
print(f'desktop smoke passed; known {known} -> {results["known"]}; raw {rawcmd} -> {results["rawBody"]}')
print(f'screenshot: {screenshot}')
PY
