// The knowledge editor's canvas in the real client through WebDriver: a workspace, a panel
// from "New Panel", a card drawn with the pointer, a text block typed in the panel and the
// panel resized by keys, then the workspace's files on disk: ".quorlen/canvas.json" holds the
// card, the text block and the placement, and the panel's object file holds its `frame`; a
// canvas.json the client refuses stays byte for byte while panels come and go.
//   canvas-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';
import { join, resolve } from 'node:path';
import { By, Key, Origin, type WebDriver, type WebElement } from 'selenium-webdriver';
import { click, control, focusSettled, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { openArea, register } from './frame.ts';
import { failedSteps, step } from '../steps.ts';
import { filesUnder } from '../filesUnder.ts';
import { layoutFaults } from '../fennickLayout.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: canvas-flow.ts <quorlen_smoke> [build dir]');

interface StoredCanvas {
  elements: Record<string, unknown>[];
  placements: Record<string, unknown>[];
}

/** Reads one CBOR item (the kinds an object document uses) at `at`; answers it and the next offset. */
function cborItem(bytes: Buffer, at: number): [unknown, number] {
  const head = bytes[at];
  const major = head >> 5;
  const info = head & 31;
  let next = at + 1;
  let arg = info;
  if (info === 24) [arg, next] = [bytes[next], next + 1];
  else if (info === 25) [arg, next] = [bytes.readUInt16BE(next), next + 2];
  else if (info === 26) [arg, next] = [bytes.readUInt32BE(next), next + 4];
  else if (info === 27) [arg, next] = [Number(bytes.readBigUInt64BE(next)), next + 8];
  if (major === 7) {
    if (info === 25) return [readHalf(bytes.readUInt16BE(at + 1)), next];
    if (info === 26) return [bytes.readFloatBE(at + 1), next];
    if (info === 27) return [bytes.readDoubleBE(at + 1), next];
    return [info === 21 ? true : info === 20 ? false : null, next];
  }
  if (major === 0) return [arg, next];
  if (major === 1) return [-1 - arg, next];
  if (major === 2 || major === 3) {
    const slice = bytes.subarray(next, next + arg);
    return [major === 3 ? slice.toString('utf8') : slice, next + arg];
  }
  if (major === 4) {
    const list: unknown[] = [];
    for (let i = 0; i < arg; i += 1) {
      const [value, after] = cborItem(bytes, next);
      list.push(value);
      next = after;
    }
    return [list, next];
  }
  if (major === 5) {
    const map: Record<string, unknown> = {};
    for (let i = 0; i < arg; i += 1) {
      const [key, afterKey] = cborItem(bytes, next);
      const [value, afterValue] = cborItem(bytes, afterKey);
      map[String(key)] = value;
      next = afterValue;
    }
    return [map, next];
  }
  throw new Error(`CBOR item of kind ${major} at ${at} is not read here`);
}

function readHalf(bits: number): number {
  const exponent = (bits >> 10) & 31;
  const fraction = bits & 1023;
  const sign = bits & 0x8000 ? -1 : 1;
  if (exponent === 0) return sign * fraction * 2 ** -24;
  if (exponent === 31) return fraction ? NaN : sign * Infinity;
  return sign * (1 + fraction / 1024) * 2 ** (exponent - 15);
}

/** The `frame` an object file's document holds: the value after the text key "frame". */
function storedFrame(file: string): unknown {
  const bytes = readFileSync(file);
  const key = Buffer.from([0x65, ...Buffer.from('frame')]);
  const at = bytes.indexOf(key);
  if (at < 0) {
    // The document may be kept as JSON text inside the object file.
    const text = bytes.toString('latin1');
    const json = /"frame":(\{[^}]*\})/.exec(text);
    return json ? JSON.parse(json[1]) : undefined;
  }
  return cborItem(bytes, at + key.length)[0];
}

/** Presses at one viewport point, moves in a few steps and releases at another, for real. */
async function drag(driver: WebDriver, from: { x: number; y: number }, to: { x: number; y: number }): Promise<void> {
  let actions = driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: Math.round(from.x), y: Math.round(from.y) }).press();
  for (let i = 1; i <= 5; i += 1) {
    const x = from.x + ((to.x - from.x) * i) / 5;
    const y = from.y + ((to.y - from.y) * i) / 5;
    actions = actions.move({ origin: Origin.VIEWPORT, x: Math.round(x), y: Math.round(y), duration: 30 });
  }
  await actions.release().perform();
}

async function clickAt(driver: WebDriver, at: { x: number; y: number }): Promise<void> {
  await driver.actions({ async: true }).move({ origin: Origin.VIEWPORT, x: Math.round(at.x), y: Math.round(at.y) }).press().release().perform();
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes: Buffer): number {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A one-colour RGB PNG of the given size, so the flow carries no binary file. */
function solidPng(width: number, height: number, rgb: [number, number, number]): Buffer {
  const chunk = (type: string, data: Buffer) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc32(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('IDAT', deflateSync(pixels)), chunk('IEND', Buffer.alloc(0))]);
}

async function announced(driver: WebDriver, text: string): Promise<void> {
  const said = async () => (await driver.executeScript<string>('return document.querySelector(\'[data-testid="canvas-announcement"]\')?.textContent ?? ""')).replace(/\u200b/g, '').trim();
  try {
    await until(driver, `"${text}"`, async () => (await said()) === text, 10_000);
  } catch {
    throw new Error(`the canvas said "${await said()}", not "${text}"`);
  }
}

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-canvas',
});
try {
  const driver = await desktop.launch();
  const workspace = join(desktop.home, 'Documents', 'Quorlen', 'Atlas.qkw');
  const canvasFile = join(workspace, '.quorlen', 'canvas.json');
  const stored = () => JSON.parse(readFileSync(canvasFile, 'utf8')) as StoredCanvas;
  const panel = async (): Promise<WebElement> => driver.findElement(By.css('section[data-panel-id]'));

  await step('a new workspace opens its canvas', async () => {
    await register(driver, { username: 'Canvas_desk', password: 'desktop pass 1' });
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await click(driver, await control(driver, 'button', 'Create Workspace'));
    const field = await control(driver, 'textbox', 'Workspace name');
    await type(driver, field, 'Atlas');
    await field.sendKeys(Key.ENTER);
    await control(driver, 'button', 'Card tool');
  });

  await step('"New Panel" places a panel', async () => {
    await click(driver, await control(driver, 'button', 'New Panel'));
    const field = await control(driver, 'textbox', 'Panel title');
    await type(driver, field, 'Research');
    await field.sendKeys(Key.ENTER);
    await control(driver, 'button', 'Research, Panel. Drag or use arrow keys to move.');
  });

  await step('a card drawn in the panel and a text block typed over it', async () => {
    const box = await (await panel()).getRect();
    await click(driver, await control(driver, 'button', 'Card tool'));
    await drag(driver, { x: box.x + 20, y: box.y + 70 }, { x: box.x + 220, y: box.y + 170 });
    await announced(driver, 'Card added attached to panel.');
    const card = await driver.findElement(By.css('section[data-panel-id] [data-element-id][aria-label="Card"]'));
    const cardBox = await card.getRect();
    await click(driver, await control(driver, 'button', 'Text tool'));
    await clickAt(driver, { x: cardBox.x + 30, y: cardBox.y + 30 });
    await announced(driver, 'Text added. Start typing.');
    await focusSettled(driver);
    await driver.switchTo().activeElement().sendKeys('Moraine notes');
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await until(driver, 'the typed text on the canvas', async () => (await driver.findElement(By.css('section[data-panel-id]')).getText()).includes('Moraine notes'));
  });

  await step('the panel resized by keys on its handle', async () => {
    const handle = await control(driver, 'button', 'Resize Research');
    await handle.sendKeys(Key.chord(Key.SHIFT, Key.ARROW_RIGHT));
    await announced(driver, 'Research resized to 440 by 286.');
    await desktop.screenshot('desktop-canvas-editor.png');
  });

  await step('with both side panels open and a text block being edited, nothing of the heading or the toolbar is cut off or covered at 1024, 1280 and 1440 px', async () => {
    const block = await driver.findElement(By.css('[role="button"][aria-label="Text block"]'));
    await block.sendKeys(Key.ENTER);
    await until(driver, 'the text block in edit mode', async () => (await driver.findElement(By.css('[role="toolbar"][aria-label="Canvas tools"]')).getText()).includes('Editing text'));
    await control(driver, 'button', 'Hide Library panel');
    await control(driver, 'button', 'Hide Contents panel');
    for (const width of [1024, 1280, 1440]) {
      await driver.manage().window().setRect({ width, height: 800 });
      await until(driver, `a window ${width} px wide`, async () => (await driver.executeScript<number>('return window.innerWidth')) === width);
      await driver.sleep(400);
      await desktop.screenshot(`desktop-canvas-layout-${width}.png`);
      assert.deepEqual(await driver.executeScript<string[]>(`return ${layoutFaults}`), [], `at ${width} px`);
    }
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await driver.manage().window().setRect({ width: 1440, height: 900 });
  });

  await step('a picture pasted while Tamsel is shown adds nothing to the canvas; pasted on the canvas it is added', async () => {
    // WebKit's driver has no way to paste a picture from the system clipboard into a page
    // outside a field: the page gets the paste event a picture from another program brings.
    const paste = (base64: string) =>
      driver.executeScript(
        `(document.activeElement ?? document.body).blur?.();
         const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const data = new DataTransfer();
         data.items.add(new File([bytes], '', { type: 'image/png' }));
         document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));`,
        base64,
      );
    const png = solidPng(48, 32, [160, 64, 96]).toString('base64');
    const before = readFileSync(canvasFile, 'utf8');
    await openArea(driver, 'Tamsel');
    await paste(png);
    await driver.sleep(1500);
    assert.equal(readFileSync(canvasFile, 'utf8'), before, 'canvas.json is unchanged');
    await openArea(driver, 'Fennick');
    assert.equal((await driver.findElements(By.css('[data-element-id][role="group"]'))).length, 0, 'no media element on the canvas');
    // The same paste with the canvas shown does reach it.
    await paste(png);
    await until(driver, 'the pasted picture', async () => stored().elements.some((e) => e.type === 'media'), 15_000);
  });

  await step('".quorlen/canvas.json" holds the card, the text block and the resized placement', async () => {
    const doc = await until(driver, 'the saved canvas document', async () => {
      const d = stored();
      return d.elements.some((e) => e.type === 'text' && String(e.html).includes('Moraine notes')) && d.placements[0]?.width === 440 && d;
    });
    const card = doc.elements.find((e) => e.type === 'rectangle')!;
    const text = doc.elements.find((e) => e.type === 'text')!;
    assert.deepEqual([card.width, card.height, card.parentObjectId], [200, 100, doc.placements[0].objectId]);
    assert.equal(text.parentObjectId, doc.placements[0].objectId);
    assert.deepEqual([doc.placements[0].width, doc.placements[0].height], [440, 286]);
  });

  await step('the panel\'s object file holds its frame', async () => {
    const objects = filesUnder(join(workspace, 'objects')).filter((f) => f.endsWith('.qko'));
    assert.equal(objects.length, 1);
    assert.deepEqual(await until(driver, 'the frame in the object file', async () => storedFrame(objects[0])), { height: 286, width: 440 });
  });

  await step('after a restart the canvas shows what was saved', async () => {
    await desktop.quit();
    const again = await desktop.launch();
    await control(again, 'main', 'Quorlen application workspace');
    await click(again, await control(again, 'radio', 'Fennick'));
    const row = await control(again, 'button', 'Atlas.qkw Workspace file');
    await click(again, row);
    await control(again, 'button', 'Research, Panel. Drag or use arrow keys to move.');
    await until(again, 'the text block', async () => (await again.findElement(By.css('section[data-panel-id]')).getText()).includes('Moraine notes'));
  });

  await step('a canvas.json cut off in the middle is refused and left byte for byte while panels are created, placed and deleted', async () => {
    await desktop.quit();
    const whole = readFileSync(canvasFile);
    const cut = whole.subarray(0, Math.floor(whole.length / 2));
    writeFileSync(canvasFile, cut);
    const driver = await desktop.launch();
    await control(driver, 'main', 'Quorlen application workspace');
    await click(driver, await control(driver, 'radio', 'Fennick'));
    await click(driver, await control(driver, 'button', 'Atlas.qkw Workspace file'));
    await announced(driver, 'Canvas elements could not be loaded.');
    assert.equal(await (await control(driver, 'button', 'Card tool')).isEnabled(), false);
    // The failure shows in the heading too, not only to a screen reader.
    await until(driver, 'the failure in the heading', async () => (await driver.findElement(By.css('section.editor > header .status')).getText()) === 'Canvas elements could not be loaded.');
    await click(driver, await control(driver, 'button', 'New Panel'));
    const field = await control(driver, 'textbox', 'Panel title');
    await type(driver, field, 'Scratch');
    await field.sendKeys(Key.ENTER);
    // The panel is made, but placing it on a canvas that never loaded is refused out loud.
    const refused = 'The canvas could not be loaded, so it cannot be changed. Open the workspace again to retry.';
    await announced(driver, refused);
    assert.equal(await driver.findElement(By.css('section.editor > header .status')).getText(), refused);
    assert.equal((await driver.findElements(By.css('section[data-panel-id]'))).length, 0);
    const row = await driver.findElement(By.css('[role="treeitem"][aria-label*="Scratch"]'));
    // WebKit's driver presses no secondary button: the row gets the event a right click sends.
    await driver.executeScript(
      'const r = arguments[0].getBoundingClientRect(); arguments[0].dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 10 }));',
      row,
    );
    await click(driver, await until(driver, 'the menu', async () => driver.findElement(By.css('[role="menuitem"][data-item-id="delete-panel"]'))));
    await click(driver, await control(driver, 'button', 'Delete'));
    await announced(driver, 'Panel deleted. Its old canvas placement could not be cleaned up.');
    await desktop.screenshot('desktop-canvas-refused.png');
    // Saves are queued: a moment for any that would still reach the disk.
    await driver.sleep(1000);
    assert.ok(readFileSync(canvasFile).equals(cut), 'canvas.json is unchanged');
  });
} finally {
  await desktop.close();
}
if (failedSteps() > 0) process.exit(1);
