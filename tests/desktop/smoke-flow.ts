// Desktop smoke test: the real client (its test build) on a virtual display, driven through
// WebDriver; the page calls commands over the real channel and the answers are checked from
// outside the process against what the headless probe answers for the same calls. Writes a
// screenshot of the page.
//   smoke-flow.ts <quorlen_smoke> <quorlen_probe> <certificates folder> <artifacts folder>
// QUORLEN_SMOKE_KNOWN and QUORLEN_SMOKE_RAW name the registered JSON and raw-body commands.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { Desktop } from './desktop.ts';

const [client, probe, certDir, artifacts] = process.argv.slice(2);
if (!client || !probe || !certDir || !artifacts)
  throw new Error('usage: smoke-flow.ts <quorlen_smoke> <quorlen_probe> <certificates folder> <artifacts folder>');
const known = process.env.QUORLEN_SMOKE_KNOWN ?? 'list_workspaces';
const rawCommand = process.env.QUORLEN_SMOKE_RAW ?? 'canvas_write_media_chunk';

/** A width x height PNG of opaque red pixels. */
function png(width: number, height: number): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array(width).fill([0xff, 0, 0, 0xff]).flat())]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(Array(height).fill(row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

type Answer = { ok: unknown } | { error: string };
type Outcome = { ok: unknown } | { rejected: string; type: string };
const asOutcome = (answer: Answer): Outcome =>
  'ok' in answer ? { ok: answer.ok } : { rejected: answer.error, type: 'string' };

const desktop = await Desktop.start({ client, certDir, name: 'desktop-smoke', artifacts });
let failed = false;
try {
  // A 3x2 PNG inside the media folder, one outside it and a link from inside to outside.
  const media = join(desktop.home, 'cache/io.quorlen.editor/pelta-media');
  const paths = {
    inside: join(media, 'chat/pic.png'),
    outside: join(desktop.home, 'outside/secret.png'),
    link: join(media, 'escape.png'),
    // Kept as written: join() would fold the dots away.
    dotDot: `${media}/chat/../../pelta-media/chat/pic.png`,
  };
  for (const path of [paths.inside, paths.outside]) {
    mkdirSync(dirname(path), { recursive: true });
    writeFileSync(path, png(3, 2));
  }
  symlinkSync(paths.outside, paths.link);

  // What the headless dispatcher answers for the same calls, against the same service.
  const probed = execFileSync(
    probe,
    [],
    {
      input: [
        { cmd: known, args: {} },
        { cmd: rawCommand, bodyBase64: 'AQIDBA==', headers: { 'x-quorlen-smoke': 'a' } },
        { cmd: 'auth_login', bodyBase64: 'AQIDBA==' },
        { cmd: 'canvas_read_media_chunk', args: { workspaceId: 'x' } },
      ]
        .map((line) => JSON.stringify(line) + '\n')
        .join(''),
      env: {
        ...process.env,
        HOME: desktop.home,
        XDG_CACHE_HOME: join(desktop.home, 'cache'),
        QUORLEN_PROBE_SERVICE_BASE: desktop.double.url,
        QUORLEN_PROBE_CA_FILE: resolve(certDir, 'ca.pem'),
      },
      encoding: 'utf8',
      timeout: 60_000,
    },
  )
    .split('\n')
    .filter((line) => line.trim())
    .map((line) => JSON.parse(line) as Answer);

  const driver = await desktop.launch();
  await driver.manage().setTimeouts({ script: 60_000 });
  const results = await driver.executeAsyncScript<Record<string, unknown>>(
    readFileSync(resolve(import.meta.dirname, 'smoke-page.js'), 'utf8'),
    { known, raw: rawCommand, ...paths },
  );
  assert.equal(results.error, undefined);
  const expected: [string, string, unknown][] = [
    ['page url', 'url', 'quorlen://localhost/'],
    ['desktop flag', 'desktop', true],
    ['app element', 'appElement', true],
    ['inline script blocked by the policy', 'inlineScriptRan', false],
    ['unknown command', 'unknown', { rejected: 'Command no_such_command not found', type: 'string' }],
    ['known command (as the probe answers)', 'known', asOutcome(probed[0])],
    ['raw-body command (as the probe answers)', 'rawBody', asOutcome(probed[1])],
    ['bytes to a JSON command (as the probe answers)', 'bytesToJsonCommand', asOutcome(probed[2])],
    ['8 MiB raw body (as the probe answers)', 'bigBody', asOutcome(probed[1])],
    ['unknown command, answer asked as bytes', 'bytesAnswerUnknown', { rejected: 'Command no_such_command not found', type: 'string' }],
    ['known command, answer asked as bytes (as the probe answers)', 'bytesAnswerKnown', asOutcome(probed[0])],
    ['argument error, answer asked as bytes (as the probe answers)', 'bytesAnswerArguments', asOutcome(probed[3])],
    [
      'concurrent calls',
      'concurrent',
      Array.from({ length: 50 }, (_, i) => ({ rejected: `Command missing_${i} not found`, type: 'string' })),
    ],
    ['isMaximized', 'isMaximized', { ok: false }],
    ['refused window operation', 'refusedWindowOp', { error: 'Command window.set_title not allowed by ACL' }],
    [
      'page zoom: other levels refused, a scale zooms the page and 1 puts it back',
      'pageZoom',
      [
        ...Array.from({ length: 3 }, () => ({ error: 'The interface scale must be 100, 110, 120, 130 or 140 percent.' })),
        { ok: null },
        1.2,
        { ok: null },
        true,
      ],
    ],
    ['asset URL', 'convert', 'asset://localhost/%2Ftmp%2Fa%20b%2Fc.png'],
    ['media inside the folder', 'insideImage', { loaded: true, width: 3 }],
    ['media outside the folder', 'outsideImage', { loaded: false }],
    ['link out of the folder', 'linkImage', { loaded: false }],
    ['path with ..', 'dotDotImage', { loaded: false }],
  ];
  const failures = expected.flatMap(([what, key, value]) => {
    try {
      assert.deepEqual(results[key], value);
      return [];
    } catch {
      return [`${what}: expected ${JSON.stringify(value)}, got ${JSON.stringify(results[key])}`];
    }
  });
  const screenshot = await desktop.screenshot('desktop-smoke.png');
  // A page the view was sent to, not the shell's own, may not read the media cache.
  await driver.get('about:blank');
  const foreignImage = await driver.executeAsyncScript<unknown>(
    `const [src, done] = arguments;
     const img = new Image();
     img.onload = () => done({ loaded: true });
     img.onerror = () => done({ loaded: false });
     img.src = src;`,
    // A query of its own, so the picture the shell's page loaded is not taken from a cache.
    `asset://localhost/${encodeURIComponent(paths.inside)}?another-page`,
  );
  if (JSON.stringify(foreignImage) !== JSON.stringify({ loaded: false }))
    failures.push(`media from another page: expected {"loaded":false}, got ${JSON.stringify(foreignImage)}`);
  if (statSync(screenshot).size === 0) failures.push('the screenshot is empty');
  await desktop.quit();
  if (failures.length > 0) throw new Error(failures.join('\n'));
  console.log(
    `desktop smoke passed; known ${known} -> ${JSON.stringify(results.known)}; ` +
      `raw ${rawCommand} -> ${JSON.stringify(results.rawBody)}\nscreenshot: ${screenshot}`,
  );
} catch (failure) {
  failed = true;
  console.error(failure instanceof Error ? failure.message : String(failure));
} finally {
  await desktop.close();
}
process.exit(failed ? 1 : 0);
