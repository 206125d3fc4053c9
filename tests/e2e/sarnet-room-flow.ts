// The room chat and the call views in Debian's Chromium, mounted over the real spaces state
// with a fake room and a fake call: paging with the reading position kept, the composer's
// keys, the message menu's owner and author rule, the call's cards, tiles, controls and
// audio, the keyboard path. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { launchChromium, tabOrder } from './chromium.ts';
import { check, failedSteps } from '../steps.ts';
import { serveRoomHarness } from './sarnet-room/serve.ts';

const root = resolve(import.meta.dirname, '../..');
const artifacts = resolve(root, 'artifacts');
mkdirSync(artifacts, { recursive: true });

const harness = await serveRoomHarness();
const origin = harness.origin;

const browser = await launchChromium();
const pageErrors: string[] = [];
const shot = (page: Page, name: string) => page.screenshot({ path: resolve(artifacts, `sarnet-${name}.png`) });

type H = Record<string, (...args: unknown[]) => unknown>;
async function open(options: { owner: boolean; messages: number }, width = 1280): Promise<Page> {
  const context = await browser.newContext({ viewport: { width, height: 800 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => {
    pageErrors.push(e.message);
    console.log(`page error: ${e.message}`);
  });
  await page.goto(origin);
  await page.waitForFunction(() => document.title === 'ready');
  await page.evaluate((o) => (window as unknown as { h: H }).h.start(o), options);
  await page.getByRole('textbox', { name: 'Message #general' }).waitFor();
  return page;
}
const call = <T>(page: Page, name: string, ...args: unknown[]) =>
  page.evaluate(([n, a]) => (window as unknown as { h: H }).h[n as string]!(...(a as unknown[])), [name, args] as const) as Promise<T>;

try {
  const owner = await open({ owner: true, messages: 130 });

  await check('the newest page shows, and scrolling up loads older messages keeping the reading position', async () => {
    await owner.locator('[data-message-id=m0130]').waitFor();
    assert.equal(await owner.locator('.message').count(), 40);
    await owner.waitForFunction(() => {
      const list = document.querySelector('.messages')!;
      return list.scrollHeight - list.scrollTop - list.clientHeight < 2;
    });
    await owner.locator('time').first().getAttribute('datetime').then((iso) => assert.match(iso!, /^\d{4}-\d\d-\d\dT/));
    await shot(owner, 'room-chat-messages');
    const anchor = owner.locator('[data-message-id=m0091]');
    await owner.evaluate(() => (document.querySelector('.messages')!.scrollTop = 60));
    const top = await anchor.evaluate((el) => el.getBoundingClientRect().top);
    await owner.waitForFunction(() => document.querySelectorAll('.message').length === 80);
    await owner.waitForTimeout(50);
    const after = await anchor.evaluate((el) => el.getBoundingClientRect().top);
    assert.ok(Math.abs(after - top) < 3, `moved from ${top} to ${after}`);
  });

  await check('Enter sends, Shift+Enter breaks the line, the counter shows above 3 600', async () => {
    const box = owner.getByRole('textbox', { name: 'Message #general' });
    await box.click();
    await box.pressSequentially('line one');
    await box.press('Shift+Enter');
    await box.pressSequentially('line two');
    assert.equal(await box.inputValue(), 'line one\nline two');
    await box.press('Enter');
    await owner.locator('.message .body').filter({ hasText: 'line two' }).waitFor();
    assert.deepEqual(await call(owner, 'sentBodies'), ['line one\nline two']);
    assert.equal(await box.inputValue(), '');
    await box.fill('x'.repeat(3600));
    assert.equal(await owner.getByText('3600/4000').count(), 0);
    await box.fill('x'.repeat(3601));
    await owner.getByText('3601/4000').waitFor();
    const height = await box.evaluate((el) => el.getBoundingClientRect().height);
    assert.ok(height <= 132.5 && height >= 38, `text area ${height}px`);
    await box.fill('   ');
    assert.equal(await owner.getByRole('button', { name: 'Send message' }).isDisabled(), true);
    await box.fill('');
  });

  await check('the owner deletes another author\'s message from the message menu', async () => {
    const theirs = owner.locator('[data-message-id=m0126]');
    assert.equal(await theirs.locator('.author').textContent(), 'bo');
    await theirs.locator('.body').click({ button: 'right' });
    await owner.getByRole('menuitem', { name: 'Delete message' }).click();
    await theirs.waitFor({ state: 'detached' });
  });

  await check('keys only: the owner walks to a message and deletes it with the context-menu key', async () => {
    const box = owner.getByRole('textbox', { name: 'Message #general' });
    await box.focus();
    for (let i = 0; i < 6; i++) {
      if (await owner.evaluate(() => document.activeElement?.tagName === 'ARTICLE')) break;
      await owner.keyboard.press('Shift+Tab');
    }
    const focused = () => owner.evaluate(() => document.activeElement?.getAttribute('data-message-id'));
    const newest = await focused();
    assert.ok(newest, 'a message holds the tab stop');
    await owner.keyboard.press('ArrowUp');
    await owner.keyboard.press('ArrowUp');
    const target = await focused();
    assert.notEqual(target, newest);
    for (const width of [1024, 1440]) {
      await owner.setViewportSize({ width, height: 800 });
      await shot(owner, `room-message-focus-${width}`);
    }
    await owner.setViewportSize({ width: 1280, height: 800 });
    // The menu closes when the window is resized: let the resize land before asking for it.
    await owner.waitForFunction(() => window.innerWidth === 1280);
    await owner.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(null)))));
    await owner.keyboard.press('ContextMenu');
    await owner.getByRole('menuitem', { name: 'Delete message' }).waitFor();
    await owner.waitForFunction(() => document.activeElement?.getAttribute('role') === 'menuitem');
    await owner.keyboard.press('Enter');
    await owner.locator(`[data-message-id="${target}"]`).waitFor({ state: 'detached' });
    assert.equal(await owner.locator(`[data-message-id="${newest}"]`).count(), 1);
  });

  await check('arrivals are read out politely, and a message without a valid time leaves the rest of the chat in place', async () => {
    const before = pageErrors.length;
    const count = await owner.locator('.message').count();
    await call(owner, 'arrive', [
      { id: 'late-1', author: 'bo', body: 'a reply from bo', createdAt: 1_900_000_000_000 },
      { id: 'late-2', author: 'bo', body: 'no usable time', createdAt: 'yesterday' },
    ]);
    await owner.getByText('a reply from bo', { exact: true }).waitFor({ timeout: 8_000 });
    await owner.getByText('no usable time', { exact: true }).waitFor();
    assert.equal(await owner.locator('.message').count(), count + 2);
    assert.equal(await owner.locator('[data-message-id=late-2] time').getAttribute('datetime'), null);
    await owner.waitForFunction(() => document.querySelector('.chat [role=status]')?.textContent?.includes('New message from bo: a reply from bo'));
    assert.equal(pageErrors.length, before, pageErrors.slice(before).join(' | '));
  });

  const member = await open({ owner: false, messages: 130 });
  await check('a member has the menu on their own messages only', async () => {
    const mine = member.locator('[data-message-id=m0126]');
    const theirs = member.locator('[data-message-id=m0127]');
    await theirs.locator('.body').click({ button: 'right' });
    assert.equal(await member.getByRole('menuitem', { name: 'Delete message' }).count(), 0);
    await mine.locator('.body').click({ button: 'right' });
    await member.getByRole('menuitem', { name: 'Delete message' }).waitFor();
    await member.keyboard.press('Escape');
    await member.getByRole('menu').waitFor({ state: 'detached' });
    // The same rule from the keys: Shift+F10 on another author's message opens nothing.
    await theirs.focus();
    await member.keyboard.press('Shift+F10');
    await member.waitForTimeout(200);
    assert.equal(await member.getByRole('menuitem', { name: 'Delete message' }).count(), 0);
    await mine.focus();
    await member.keyboard.press('Shift+F10');
    await member.getByRole('menuitem', { name: 'Delete message' }).waitFor();
    await member.keyboard.press('Escape');
  });

  await check('voice: joining shows two cards, the remote speaking ring and the remote audio at the speaker volume', async () => {
    await owner.getByRole('button', { name: 'Join voice' }).click();
    await owner.getByText('Connecting to voice…').waitFor();
    assert.equal(await owner.getByRole('button', { name: 'Connecting…' }).isDisabled(), true);
    await call(owner, 'connect');
    const cards = owner.locator('.participant');
    await cards.nth(1).waitFor();
    assert.equal(await cards.count(), 2);
    await owner.locator('.participant.speaking[data-peer=p-bo]').waitFor();
    // The ring is only colour: a screen reader hears "Speaking" on that card and no other.
    assert.match(await owner.locator('.participant[data-peer=p-bo]').ariaSnapshot(), /Speaking/);
    assert.doesNotMatch(await owner.locator('.participant[data-peer=me]').ariaSnapshot(), /Speaking/);
    await owner.getByText('You (You)').waitFor();
    await owner.getByRole('group', { name: 'Room view' }).getByRole('button', { name: 'Voice 2' }).waitFor();
    const audio = owner.locator('.voice-audio audio');
    assert.equal(await audio.count(), 1);
    assert.equal(await audio.evaluate((el: HTMLAudioElement) => el.volume), 0.4);
    const box = await owner.locator('.voice-audio').evaluate((el) => {
      const s = getComputedStyle(el);
      return [s.width, s.height, s.opacity, s.display];
    });
    assert.deepEqual(box, ['1px', '1px', '0', 'block']);
  });

  await check('voice: mute and deafen marks, deafening mutes the remote audio', async () => {
    await owner.getByRole('button', { name: 'Mute', exact: true }).click();
    await owner.getByRole('button', { name: 'Unmute' }).waitFor();
    await owner.getByRole('button', { name: 'Deafen', exact: true }).click();
    await owner.getByRole('button', { name: 'Undeafen' }).waitFor();
    assert.equal(await owner.locator('.voice-audio audio').evaluate((el: HTMLAudioElement) => el.muted), true);
    await owner.getByRole('button', { name: 'Undeafen' }).click();
    assert.equal(await owner.locator('.voice-audio audio').evaluate((el: HTMLAudioElement) => el.muted), false);
    await owner.getByRole('button', { name: 'Unmute' }).click();
  });

  await check('voice: camera and screen tiles with their full-screen buttons, two columns for two streams', async () => {
    await owner.getByRole('button', { name: 'Start camera' }).click();
    await owner.getByRole('button', { name: 'Open Camera from You full screen' }).waitFor({ state: 'attached' });
    await owner.getByRole('button', { name: 'Share screen' }).click();
    await owner.getByRole('button', { name: 'Open Screen share from You full screen' }).waitFor({ state: 'attached' });
    await owner.locator('.participant[data-peer=me] .videos--two').waitFor();
    await owner.getByRole('button', { name: 'Open Camera from bo full screen' }).waitFor({ state: 'attached' });
    await owner.waitForTimeout(300);
    await shot(owner, 'call-light');
    await owner.evaluate(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await shot(owner, 'call-dark');
    await owner.evaluate(() => document.documentElement.removeAttribute('data-theme'));
  });

  await check('voice: the presentation panel reports its state and passes the chosen numbers on', async () => {
    const display = owner.getByRole('button', { name: 'Presentation settings' });
    assert.equal(await display.getAttribute('aria-expanded'), 'false');
    await display.click();
    assert.equal(await display.getAttribute('aria-expanded'), 'true');
    const dialog = owner.getByRole('dialog', { name: 'Presentation settings' });
    await dialog.getByRole('combobox', { name: 'Frame rate' }).selectOption({ label: '60 FPS' });
    await dialog.getByRole('combobox', { name: 'Resolution' }).selectOption({ label: '1440p' });
    assert.deepEqual(await call(owner, 'calls', 'configurePresentation'), [[{ fps: 60, resolution: 1080 }], [{ fps: 60, resolution: 1440 }]]);
  });

  await check('keyboard: every call control is reachable by Tab with its name', async () => {
    await owner.getByRole('button', { name: 'Unmute' }).or(owner.getByRole('button', { name: 'Mute', exact: true })).focus();
    const names = await tabOrder(owner, 5);
    assert.deepEqual(names, ['Deafen', 'Stop camera', 'Stop sharing', 'Presentation settings', 'Leave voice']);
  });

  await check('voice: more than six participants switch the grid to its compact form; states show under names', async () => {
    await call(owner, 'crowd', 6);
    assert.equal(await owner.locator('.grid--compact').count(), 0);
    await call(owner, 'crowd', 7);
    await owner.locator('.grid--compact').waitFor();
    await owner.locator('.participant').filter({ hasText: 'guest1' }).getByText('Connecting').waitFor();
    await owner.locator('.participant').filter({ hasText: 'guest2' }).getByText('Disconnected').waitFor();
  });

  await check('voice: leave returns to the chat and the join button', async () => {
    await owner.getByRole('button', { name: 'Leave voice' }).click();
    await owner.getByRole('textbox', { name: 'Message #general' }).waitFor();
    await owner.getByRole('button', { name: 'Join voice' }).waitFor();
  });

} finally {
  await browser.close();
  harness.close();
}

const failed = failedSteps();
if (failed > 0) {
  console.log(`${failed} step(s) failed`);
  process.exit(1);
}
