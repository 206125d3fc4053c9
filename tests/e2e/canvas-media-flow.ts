// Media on the knowledge canvas in browser mode: "Add media" with a PNG, a WebM and a WAV, a
// pasted picture without a name, playing, the page's database across a reload, the photo
// viewer with its download, resizing by keys and deletion. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { chooseFromMenu, focusedName, launchChromium } from './chromium.ts';
import { check, failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';
import { pagePng, pageWebm, wavTone } from './canvasMediaFixtures.ts';

const PASSWORD = 'correct horse 1';
const LIBRARY_KEY = 'quorlen.workspace-library.v1';
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `canvas-media-${name}.png`) });

const said = async (page: Page, text: string | RegExp) => {
  const matches = (t: string | null | undefined) => (typeof text === 'string' ? t === text : text.test(t ?? ''));
  await page
    .waitForFunction((source) => {
      const t = document.querySelector('[data-testid="canvas-announcement"]')?.textContent ?? '';
      return source.kind === 'text' ? t === source.value : new RegExp(source.value).test(t);
    }, typeof text === 'string' ? { kind: 'text', value: text } : { kind: 're', value: text.source }, { timeout: 6000 })
    .catch(async () => {
      const t = await page.getByTestId('canvas-announcement').textContent();
      assert.ok(matches(t), `announced "${t}", expected ${String(text)}`);
    });
};

type Media = { id: string; mediaId: string; name: string; kind: string; mimeType: string; width: number; height: number; size: number };
async function storedMedia(page: Page): Promise<{ workspace: string; media: Media[] }> {
  const text = await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY);
  const library = JSON.parse(text ?? '{}') as { workspaces?: Record<string, unknown>[] };
  const ws = library.workspaces?.[0] ?? {};
  const canvas = ws.canvas ?? ws.canvasDocument;
  const doc = (typeof canvas === 'string' ? JSON.parse(canvas) : canvas) as { elements: Record<string, unknown>[] };
  return { workspace: String(ws.id), media: doc.elements.filter((e) => e.type === 'media') as unknown as Media[] };
}

async function databaseKeys(page: Page): Promise<string[]> {
  return page.evaluate(
    () =>
      new Promise<string[]>((done, fail) => {
        const open = indexedDB.open('quorlen-canvas-media', 1);
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const request = open.result.transaction('media').objectStore('media').getAllKeys();
          request.onsuccess = () => {
            open.result.close();
            done((request.result as string[]).sort());
          };
        };
      }),
  );
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1440, height: 900 }, acceptDownloads: true });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(double.url);
  await page.getByRole('button', { name: 'Register' }).click();
  await page.getByLabel('Username').fill('Media_e2e');
  await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
  await page.getByLabel('Confirm password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Create account' }).click();
  await page.getByRole('main', { name: 'Quorlen application workspace' }).waitFor();
  await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click();
  await page.getByRole('heading', { name: 'Editor' }).waitFor();
  await page.getByRole('button', { name: 'Create Workspace' }).click();
  const create = page.getByRole('dialog', { name: 'Create workspace' });
  await create.getByLabel('Workspace name').fill('Pictures');
  await create.getByRole('button', { name: 'Create workspace' }).click();
  const toolbar = page.getByRole('toolbar', { name: 'Canvas tools' });
  await toolbar.waitFor();

  const png = await pagePng(page, 1600, 900, '#3d7a8c');
  const webm = await pageWebm(page);
  const chooser = toolbar.getByLabel('Choose canvas media');

  await step('"Add media" is named and enabled; a PNG chosen shows at its fitted size', async () => {
    const add = toolbar.getByRole('button', { name: 'Add media' });
    assert.equal(await add.getAttribute('title'), 'Attach image, GIF, video, or audio · Paste from clipboard');
    assert.equal(await add.isDisabled(), false);
    assert.equal(await chooser.getAttribute('accept'), 'image/*,video/*,audio/*');
    await chooser.setInputFiles({ name: 'harbour.png', mimeType: 'image/png', buffer: png });
    await said(page, 'harbour.png added to the canvas.');
    await page.getByRole('img', { name: 'harbour.png' }).waitFor();
    assert.equal(await chooser.inputValue(), '', 'the chooser is emptied');
    const [m] = (await storedMedia(page)).media;
    assert.deepEqual([m.kind, m.mimeType, m.width, m.height, m.size, m.id === m.mediaId], ['image', 'image/png', 720, 405, png.length, true]);
    await toolbar.getByText('Media selected').waitFor();
  });

  await step('a WebM and a WAV chosen together are announced as two and play', async () => {
    await chooser.setInputFiles([
      { name: 'square.webm', mimeType: 'video/webm', buffer: webm },
      { name: 'tone.wav', mimeType: 'audio/wav', buffer: wavTone() },
    ]);
    await said(page, '2 media items added to the canvas.');
    const video = page.locator('video[title="square.webm"]');
    await video.waitFor();
    const played = await video.evaluate(async (v: HTMLVideoElement) => {
      v.muted = true;
      await v.play();
      await new Promise((r) => setTimeout(r, 400));
      return [v.currentTime > 0, v.videoWidth, v.videoHeight];
    });
    assert.deepEqual(played, [true, 320, 180]);
    await page.getByRole('button', { name: 'Move video' }).waitFor();
    const play = page.getByRole('button', { name: 'Play audio' });
    await play.click();
    await page.getByRole('button', { name: 'Pause audio' }).waitFor();
    await page.getByRole('slider', { name: 'Audio timeline' }).waitFor();
    await page.getByRole('slider', { name: 'Audio volume' }).waitFor();
    await page.getByRole('button', { name: 'Pause audio' }).click();
    await page.getByText(/^0:0\d \/ 0:01$/).waitFor();
    const media = (await storedMedia(page)).media;
    assert.deepEqual(media.map((m) => [m.kind, m.mimeType]), [['image', 'image/png'], ['video', 'video/webm'], ['audio', 'audio/wav']]);
    assert.deepEqual([media[1].width, media[1].height, media[2].width, media[2].height], [320, 180, 360, 76]);
    await page.getByRole('group', { name: 'audio tone.wav' }).waitFor();
  });

  await step('an unnamed picture pasted on the canvas is named by time and position', async () => {
    await page.getByRole('region', { name: 'Canvas' }).focus();
    await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], '', { type: 'image/png' }));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    }, (await pagePng(page, 200, 100, '#a04060')).toString('base64'));
    await said(page, /^pasted-media-\d+-1\.png added to the canvas\.$/);
    const pasted = (await storedMedia(page)).media[3];
    assert.match(pasted.name, /^pasted-media-\d+-1\.png$/);
    assert.deepEqual([pasted.width, pasted.height], [200, 100]);
    // Zoomed out, so that the picture, the video, the audio and the pasted picture all show.
    await toolbar.getByRole('button', { name: 'Zoom out' }).click();
    await toolbar.getByRole('button', { name: 'Zoom out' }).click();
    await page.waitForTimeout(400);
    await shot(page, 'canvas');
    await toolbar.getByRole('button', { name: /^Reset zoom/ }).click();
    await page.waitForTimeout(400);
  });

  await step('a picture pasted while Tamsel is shown is not the canvas\'s', async () => {
    const before = (await storedMedia(page)).media.length;
    const elements = await page.locator('[data-element-id]').count();
    const sections = page.getByRole('navigation', { name: 'Quorlen sections' });
    await sections.getByText('Tamsel', { exact: true }).click();
    await page.getByRole('region', { name: 'Canvas' }).waitFor({ state: 'hidden' });
    await page.evaluate(async (base64) => {
      (document.activeElement as HTMLElement | null)?.blur();
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], '', { type: 'image/png' }));
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }));
    }, (await pagePng(page, 40, 40, '#40a060')).toString('base64'));
    await page.waitForTimeout(800);
    assert.equal((await storedMedia(page)).media.length, before);
    await sections.getByText('Fennick', { exact: true }).click();
    await page.getByRole('region', { name: 'Canvas' }).waitFor();
    assert.equal(await page.locator('[data-element-id]').count(), elements);
  });

  await step('a text file is refused with the sentence', async () => {
    await chooser.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await said(page, 'The selected media format is not supported.');
  });

  await step('the media survive a reload from the page database', async () => {
    const { workspace, media } = await storedMedia(page);
    assert.deepEqual(await databaseKeys(page), media.map((m) => `${workspace}:${m.mediaId}`).sort());
    await page.reload();
    await page.getByRole('navigation', { name: 'Quorlen sections' }).getByText('Fennick', { exact: true }).click().catch(() => undefined);
    await page.getByRole('button', { name: /Pictures/ }).first().click();
    await page.getByRole('img', { name: 'harbour.png' }).waitFor({ timeout: 10_000 });
    await page.locator('video[title="square.webm"]').waitFor();
    await page.getByRole('group', { name: 'audio tone.wav' }).getByRole('button', { name: 'Play audio' }).waitFor();
    const natural = await page.getByRole('img', { name: 'harbour.png' }).evaluate((img: HTMLImageElement) => img.naturalWidth);
    assert.equal(natural, 1600);
  });

  await step('"View" opens the photo viewer: zoom, download under the name, Escape', async () => {
    await page.getByRole('img', { name: 'harbour.png' }).locator('xpath=ancestor::*[@role="group"][1]').focus();
    await chooseFromMenu(page, 'View');
    const viewer = page.getByRole('dialog', { name: 'harbour.png' });
    await viewer.waitFor();
    assert.equal(await viewer.evaluate((d) => getComputedStyle(d).backgroundColor), 'rgba(0, 0, 0, 0.94)');
    await viewer.getByRole('button', { name: 'Enter fullscreen' }).waitFor();
    // Fitted at first; a click on the picture fills the view, another fits it again.
    const stage = (await viewer.locator('.stage').boundingBox())!;
    const fitted = (await viewer.locator('img').boundingBox())!;
    assert.ok(fitted.width <= stage.width + 1 && fitted.height <= stage.height + 1);
    await viewer.locator('img').click();
    const filled = (await viewer.locator('img').boundingBox())!;
    assert.ok(filled.width >= stage.width - 1 && filled.height >= stage.height - 1, `filled ${filled.width} × ${filled.height}`);
    // Apart from the first, so that the two clicks are not a double click.
    await page.waitForTimeout(600);
    await viewer.locator('img').click();
    const before = (await viewer.locator('img').boundingBox())!;
    assert.ok(Math.abs(before.width - fitted.width) < 1);
    await page.keyboard.press('ArrowUp');
    const after = (await viewer.locator('img').boundingBox())!;
    assert.ok(after.width > before.width * 1.2, `zoomed from ${before.width} to ${after.width}`);
    assert.equal(await page.evaluate(() => document.documentElement.style.overflow), 'hidden');
    // Focus stays inside: Tab from the last button comes back to the first.
    for (let i = 0; i < 4; i += 1) await page.keyboard.press('Tab');
    assert.ok(await viewer.evaluate((d) => d.contains(document.activeElement)));
    const [download] = await Promise.all([page.waitForEvent('download'), viewer.getByRole('button', { name: 'Download image' }).click()]);
    assert.equal(download.suggestedFilename(), 'harbour.png');
    const saved = await download.path();
    assert.ok(saved);
    const { readFileSync } = await import('node:fs');
    assert.equal(readFileSync(saved).length, png.length);
    await viewer.getByText('Added to Downloads').waitFor();
    await shot(page, 'viewer');
    await page.keyboard.press('Escape');
    await viewer.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.documentElement.style.overflow), '');
  });

  await step('the resize handle grows and shrinks the picture by keys with its ratio kept', async () => {
    await page.getByRole('img', { name: 'harbour.png' }).click();
    const handle = page.getByRole('button', { name: 'Resize media' });
    await handle.focus();
    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(async () => true);
    await check('one step left: 12 smaller on the long side', async () => {
      await page.waitForFunction((key) => {
        const lib = JSON.parse(localStorage.getItem(key) ?? '{}');
        const doc = JSON.parse(lib.workspaces[0].canvas ?? JSON.stringify(lib.workspaces[0].canvasDocument));
        return doc.elements.some((e: { name?: string; width?: number }) => e.name === 'harbour.png' && e.width === 708);
      }, LIBRARY_KEY);
      const m = (await storedMedia(page)).media.find((x) => x.name === 'harbour.png')!;
      assert.deepEqual([m.width, m.height], [708, 398]);
    });
    assert.equal(await focusedName(page), 'Resize media');
    await check('dragging the handle 100 pixels left shrinks it with its ratio kept', async () => {
      const box = (await handle.boundingBox())!;
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 - 50, box.y + box.height / 2, { steps: 3 });
      await page.mouse.move(box.x + box.width / 2 - 100, box.y + box.height / 2 + 10, { steps: 3 });
      await page.mouse.up();
      await page.waitForFunction((key) => {
        const lib = JSON.parse(localStorage.getItem(key) ?? '{}');
        const doc = JSON.parse(lib.workspaces[0].canvas ?? JSON.stringify(lib.workspaces[0].canvasDocument));
        return doc.elements.some((e: { name?: string; width?: number }) => e.name === 'harbour.png' && e.width === 608);
      }, LIBRARY_KEY);
      const m = (await storedMedia(page)).media.find((x) => x.name === 'harbour.png')!;
      assert.deepEqual([m.width, m.height], [608, 342]);
    });
  });

  await step('deleting a media element removes its record from the page database', async () => {
    const { workspace, media } = await storedMedia(page);
    const target = media.find((m) => m.name === 'harbour.png')!;
    await page.getByRole('img', { name: 'harbour.png' }).locator('xpath=ancestor::*[@role="group"][1]').focus();
    await chooseFromMenu(page, 'Delete Media', 'ContextMenu');
    await page.getByText('Delete this media?').waitFor();
    await page.keyboard.press('Enter');
    await said(page, 'Element deleted.');
    assert.ok(!(await databaseKeys(page)).includes(`${workspace}:${target.mediaId}`));
    assert.equal((await storedMedia(page)).media.length, 3);
  });

  await step('no page errors', async () => {
    assert.deepEqual(errors, []);
  });
} finally {
  await browser.close();
  await double.close();
}
if (failedSteps() > 0) process.exit(1);
