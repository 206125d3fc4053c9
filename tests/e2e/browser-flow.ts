// The page in browser mode against the service double: register, sign out, sign in, the
// area list, navigation, the remembered area across a reload, the recovery phrase and the
// service's own sentence for a wrong password. Screenshots go to artifacts/.
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import type { Page } from 'playwright-core';
import { startServiceDouble } from '../../service-double/src/server.ts';
import { launchChromium, tabOrder } from './chromium.ts';
import { failedSteps, step } from '../steps.ts';
import { artifacts, certDir, staticDir } from './flowFolders.ts';
import { HOME, TARGETS } from '../../bench/first-open/measure.ts';


const USER = 'Erin_e2e';
const PASSWORD = 'correct horse 1';


const workspace = (page: Page) => page.getByRole('main', { name: 'Quorlen application workspace' });

async function expectSignedIn(page: Page, area: string): Promise<void> {
  await workspace(page).waitFor();
  await page.getByRole('heading', { name: area, level: 2 }).waitFor();
  assert.equal(await page.title(), `${area} · Quorlen`);
}

async function signOut(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Open application settings' }).click();
  await page.getByRole('button', { name: 'Log out' }).click();
  await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  assert.equal(await page.title(), 'Welcome · Quorlen');
}

async function signIn(page: Page, username: string, password: string): Promise<void> {
  await page.getByLabel('Username').fill(username);
  await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Continue' }).click();
}

/** Whether Tab visits the names one after another, somewhere within its cycle. */
function visitsInOrder(names: string[], expected: string[]): boolean {
  return names.some((_, i) => expected.every((name, j) => names[i + j] === name));
}

const double = await startServiceDouble({ port: 0, certDir, staticDir });
const browser = await launchChromium();
try {
  const context = await browser.newContext({ ignoreHTTPSErrors: true, viewport: { width: 1280, height: 800 } });
  // The idle warm-up of form controls after sign-in lives for two frames: what it drew is
  // kept as the page saw it in the frame after it came, and so is each text face it drew
  // (the faces join the box a few a frame).
  await context.addInitScript(() => {
    // No named functions in here: the page gets this script's text, without the helpers the
    // TypeScript loader wraps such functions in.
    const seen: unknown[] = [];
    const faces = new Set<string>();
    Object.assign(window, { __warmups: seen, __warmedFaces: faces });
    new MutationObserver((changes) => {
      for (const change of changes) {
        const boxes = [change.target, ...change.addedNodes].filter(
          (node): node is HTMLElement => node instanceof HTMLElement && node.parentElement === document.body && node.getAttribute('aria-hidden') === 'true' && node.inert,
        );
        const samples = boxes.includes(change.target as HTMLElement) ? [...change.addedNodes] : boxes.flatMap((box) => [...box.children]);
        for (const sample of samples) {
          if (!(sample instanceof HTMLElement)) continue;
          const style = getComputedStyle(sample);
          faces.add([Math.round(parseFloat(style.fontSize) * 100) / 100, style.fontWeight, style.fontStyle, style.fontVariantNumeric, style.fontFamily.split(',')[0]].join(' '));
        }
        for (const node of boxes) {
          if (node === change.target) continue;
          requestAnimationFrame(() => {
            const r = node.getBoundingClientRect();
            const style = getComputedStyle(node);
            seen.push({
              inViewport: r.right > 0 && r.bottom > 0 && r.left < innerWidth && r.top < innerHeight && r.width > 0 && r.height > 0,
              opacity: Number(style.opacity),
              drawn: style.visibility === 'visible' && style.display !== 'none',
              top: document.elementFromPoint(Math.max(0, r.left) + 1, Math.max(0, r.top) + 1) === node || node.contains(document.elementFromPoint(Math.max(0, r.left) + 1, Math.max(0, r.top) + 1)),
              kinds: [...node.children].map((c) => (c instanceof HTMLInputElement ? c.type : c.localName)),
            });
          });
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.log(`page error: ${e.message}`));

  await step('the sign-in screen opens with its texts', async () => {
    await page.goto(double.url);
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    assert.equal(await page.title(), 'Welcome · Quorlen');
    await page.getByText('Your session stays in a protected browser cookie.').waitFor();
    // The anonymous header never offers the administration area and cannot navigate.
    assert.equal(await page.locator('#quorlen-section-strell').isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Harnwick' }).count(), 0);
    // The stored appearance (here the defaults) is in force before sign-in.
    const root = await page.evaluate(() => ({
      theme: document.documentElement.getAttribute('data-theme'),
      scaleMode: document.documentElement.getAttribute('data-scale-mode'),
      stored: localStorage.getItem('quorlen.appearance.v1'),
    }));
    assert.deepEqual(root, { theme: 'light', scaleMode: 'css', stored: '{"scale":1,"textScale":1,"theme":"light"}' });
    // The browser's own context menu stays only over editable fields.
    // (A string, so the bundler's helpers never reach the page.)
    const menus = await page.evaluate(`(() => {
      const suppressed = (target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      return { heading: suppressed(document.querySelector('h1')), field: suppressed(document.querySelector('input')) };
    })()`);
    assert.deepEqual(menus, { heading: true, field: false });
    await page.screenshot({ path: resolve(artifacts, 'browser-sign-in.png') });
  });

  await step('every sign-in control is reached by Tab with its name', async () => {
    const names = await tabOrder(page, 16);
    const expected = ['Log in', 'Register', 'Username', 'Password', 'Show password', 'Continue', 'Sign in with a seed'];
    assert.ok(visitsInOrder(names, expected), names.join(' | '));
  });

  await step('the screen refuses a short user name before sending', async () => {
    double.clearRequests();
    await signIn(page, 'ab', PASSWORD);
    await page.getByRole('alert').filter({ hasText: 'Use 3–32 letters, numbers, or inner underscores.' }).waitFor();
    assert.equal(double.requestsTo('/api/auth/login').length, 0);
  });

  await step('register', async () => {
    await page.getByRole('button', { name: 'Register' }).click();
    // The password rule counts code points: 20 emoji (40 UTF-16 units) are typed whole into
    // both fields, nothing cut short by the field itself.
    const emoji = '😀'.repeat(20);
    for (const field of [page.getByLabel('Password', { exact: true }), page.getByLabel('Confirm password')]) {
      await field.fill('');
      await field.pressSequentially(emoji);
      assert.equal(await field.inputValue(), emoji);
      await field.fill('');
    }
    await page.getByLabel('Username').fill(USER);
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    await page.getByLabel('Confirm password').fill(PASSWORD + 'x');
    await page.getByRole('button', { name: 'Create account' }).click();
    await page.getByRole('alert').filter({ hasText: 'Passwords do not match.' }).waitFor();
    await page.getByLabel('Confirm password').fill(PASSWORD);
    await page.getByRole('button', { name: 'Create account' }).click();
    await expectSignedIn(page, 'Strell');
    const body = JSON.parse(double.requestsTo('/api/auth/register')[0].body.toString());
    assert.deepEqual(Object.keys(body), ['passwordProof', 'username']);
    assert.equal(body.username, USER);
    assert.match(body.passwordProof, /^[A-Za-z0-9_-]{43}$/);
  });

  await step('the signed-in header shows the area list of a user', async () => {
    const primary = page.getByRole('navigation', { name: 'Quorlen sections' });
    const ids = await primary.locator('input[type=radio]').evaluateAll((els) => els.map((e) => e.id));
    assert.deepEqual(ids, ['quorlen-section-strell', 'quorlen-section-dovrin', 'quorlen-section-fennick', 'quorlen-section-tamsel']);
    const communication = page.getByRole('navigation', { name: 'Communication sections' });
    const commIds = await communication.locator('input[type=radio]').evaluateAll((els) => els.map((e) => e.id));
    assert.deepEqual(commIds, ['quorlen-communication-sarnet', 'quorlen-communication-pelta']);
    assert.equal(await page.getByRole('radio', { name: 'Fennick' }).getAttribute('name'), 'quorlen-sections');
    assert.equal(await page.locator('label[for=quorlen-section-fennick]').getAttribute('title'), 'Knowledge and encyclopedias');
    await page.getByRole('group', { name: 'Account and application controls' }).getByRole('button', { name: 'Selfa' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Harnwick' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Close window' }).count(), 0);
    assert.equal(await page.locator('[data-quorlen-drag-region]').count(), 0);
    await page.screenshot({ path: resolve(artifacts, 'browser-frame.png') });
  });

  await step('after sign-in the form controls are drawn once unseen in the viewport, then taken away', async () => {
    // Drawn off screen they were never painted, and the first real ones paid the set-up.
    const warmups = async () => page.evaluate(() => (window as unknown as { __warmups: { inViewport: boolean; opacity: number; drawn: boolean; top: boolean; kinds: string[] }[] }).__warmups);
    await page.waitForFunction(() => (window as unknown as { __warmups: unknown[] }).__warmups.length > 0, undefined, { timeout: 15_000 });
    const [box] = await warmups();
    assert.deepEqual(box.kinds.slice(0, 8), ['select', 'range', 'checkbox', 'radio', 'text', 'meter', 'textarea', 'button']);
    assert.ok(box.kinds.length > 8 && box.kinds.slice(8).every((kind) => kind === 'span'), box.kinds.join(' '));
    assert.equal(box.inViewport, true, 'the box lies in the viewport');
    assert.equal(box.drawn, true, 'the box is rendered');
    assert.ok(box.opacity > 0 && box.opacity <= 0.02, `the box is all but transparent (${box.opacity})`);
    assert.equal(box.top, false, 'the page, not the box, is what a press there reaches');
    await page.waitForFunction(() => ![...document.body.children].some((c) => c.getAttribute('aria-hidden') === 'true' && (c as HTMLElement).inert && c.querySelector('select')));
    assert.equal((await warmups()).length, 1, 'the controls are drawn once');
  });

  await step('the text of each area, opened for the first time, is in a face the warm-up drew', async () => {
    // A face the page has not drawn yet is looked up in the system's fonts within the first
    // frame of the area that needs it (several milliseconds each in the desktop client).
    await page.waitForFunction(() => !document.querySelector('body > [aria-hidden=true][inert]'));
    const warmed = new Set(await page.evaluate(() => [...(window as unknown as { __warmedFaces: Set<string> }).__warmedFaces]));
    const unwarmed: string[] = [];
    for (const target of TARGETS) {
      await page.locator(target.control).click();
      await page.locator(target.shows).first().waitFor();
      const faces = await page.evaluate((root) => {
        const area = document.querySelector(root)!;
        const keys = new Set<string>();
        for (const element of [area, ...area.querySelectorAll('*')]) {
          if (element.getClientRects().length === 0) continue;
          for (const pseudo of element.hasAttribute('placeholder') ? [undefined, '::placeholder'] : [undefined]) {
            const style = getComputedStyle(element, pseudo);
            keys.add([Math.round(parseFloat(style.fontSize) * 100) / 100, style.fontWeight, style.fontStyle, style.fontVariantNumeric, style.fontFamily.split(',')[0]].join(' '));
          }
        }
        return [...keys];
      }, target.closes ?? 'main .area:not([hidden])');
      unwarmed.push(...faces.filter((key) => !warmed.has(key)).map((key) => `${target.area}: ${key}`));
      if (target.closes) {
        await page.keyboard.press('Escape');
        await page.locator(target.closes).waitFor({ state: 'detached' });
      } else {
        await page.locator(HOME).click();
      }
    }
    await expectSignedIn(page, 'Strell');
    assert.deepEqual(unwarmed, [], 'faces the warm-up does not draw (size in px, weight, style, figures, family)');
  });

  await step('every header control is reached by Tab with its name', async () => {
    // A radio group is one stop; the arrow keys move within it.
    const names = await tabOrder(page, 10);
    const expected = ['Strell', 'Sarnet', 'Selfa', 'Open application settings'];
    assert.ok(visitsInOrder(names, expected), names.join(' | '));
  });

  await step('navigate and land on the remembered area after a reload', async () => {
    await page.getByText('Tamsel', { exact: true }).click();
    await expectSignedIn(page, 'Tamsel');
    assert.equal(
      await page.evaluate(() => localStorage.getItem('quorlen.app.v1')),
      '{"lastSection":"tamsel","version":1}',
    );
    await page.getByRole('button', { name: 'Selfa' }).click();
    await expectSignedIn(page, 'Selfa');
    assert.equal(await page.getByRole('button', { name: 'Selfa' }).getAttribute('aria-current'), 'page');
    // By keyboard: the tab's radio input takes the focus and Space selects it.
    await page.getByRole('radio', { name: 'Tamsel' }).focus();
    await page.keyboard.press('Space');
    await expectSignedIn(page, 'Tamsel');
    await page.reload();
    await expectSignedIn(page, 'Tamsel');
  });

  await step('an area whose code does not arrive says so, and a retry opens it', async () => {
    // The node area's views are fetched on their own; a page that cannot reach them (a lost
    // connection, a desktop install with assets missing) must not leave the area blank.
    const blocked = '**/assets/DovrinPage-*.js';
    await page.route(blocked, (route) => route.abort());
    await page.reload();
    await expectSignedIn(page, 'Tamsel');
    await page.getByText('Dovrin', { exact: true }).click();
    const failure = page.getByRole('alert').filter({ hasText: 'Dovrin could not be loaded. Check the connection or the installation, then try again.' });
    await failure.waitFor();
    for (const width of [1024, 1440]) {
      await page.setViewportSize({ width, height: 800 });
      await page.screenshot({ path: resolve(artifacts, `browser-area-load-failed-${width}.png`) });
    }
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.unroute(blocked);
    // The idle fetch of every area's code may still be on its way to this one; if it gets there
    // first, the failure leaves by itself, which is as good for the user as the retry.
    await page
      .getByRole('button', { name: 'Try again' })
      .click({ timeout: 10_000 })
      .catch(async (error: unknown) => {
        if ((await failure.count()) > 0) throw error;
      });
    await failure.waitFor({ state: 'detached' });
    await page.getByText('Your devices form a private storage network under your control.').waitFor();
    await page.getByText('Tamsel', { exact: true }).click();
    await expectSignedIn(page, 'Tamsel');
  });

  let seedPhrase = '';
  await step('a recovery phrase is issued for the account', async () => {
    seedPhrase = await page.evaluate(async () => {
      const reply = await fetch('/api/auth/account/seed', { method: 'POST', credentials: 'include' });
      return ((await reply.json()) as { seedPhrase: string }).seedPhrase;
    });
    assert.ok(seedPhrase.length > 0);
    // The page accepts eight groups of eight hexadecimal digits; pin the account's phrase to
    // that form whichever module of the double issued it.
    seedPhrase = '0a1b2c3d 4e5f6071 8293a4b5 c6d7e8f9 00112233 44556677 8899aabb ccddeeff';
    const account = [...double.state.users.values()].find((u) => u.username.toLowerCase() === USER.toLowerCase());
    assert.ok(account);
    account.seedPhrase = seedPhrase;
  });

  await step('sign out', async () => {
    await signOut(page);
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
  });

  await step('a wrong password shows the service sentence', async () => {
    await signIn(page, USER, 'wrong password');
    await page.getByRole('alert').filter({ hasText: 'Invalid username or password.' }).waitFor();
    // Typing clears it.
    await page.getByLabel('Password', { exact: true }).fill(PASSWORD);
    assert.equal(await page.getByRole('alert').count(), 0);
  });

  await step('sign in with the password', async () => {
    await signIn(page, USER.toUpperCase(), PASSWORD);
    await expectSignedIn(page, 'Sollery');
    await signOut(page);
  });

  await step('sign in with the recovery phrase', async () => {
    await page.getByRole('button', { name: /Sign in with a seed/ }).click();
    await page.getByRole('heading', { name: 'Sign in with your seed' }).waitFor();
    await page.getByLabel('Seed phrase').fill(seedPhrase.split(' ').slice(0, 7).join(' '));
    await page.getByRole('button', { name: 'Sign in with seed' }).click();
    await page.getByRole('alert').filter({ hasText: 'Enter all 8 groups from your seed.' }).waitFor();
    const messy = seedPhrase.toUpperCase().replace(/ /g, (_, i: number) => (i % 2 ? '\n' : '   '));
    await page.getByLabel('Seed phrase').fill(messy);
    await page.getByRole('button', { name: 'Sign in with seed' }).click();
    await expectSignedIn(page, 'Sollery');
    const sent = JSON.parse(double.requestsTo('/api/auth/seed-login').at(-1)!.body.toString());
    assert.deepEqual(sent, { seedPhrase });
  });

  await step('a session ended by the service leaves the page signed out after a reload', async () => {
    double.state.sessions.clear();
    await page.reload();
    await page.getByRole('heading', { name: 'Welcome back' }).waitFor();
    assert.equal(await page.getByRole('alert').count(), 0);
  });
} finally {
  await browser.close();
  await double.close();
}
process.exit(failedSteps() === 0 ? 0 : 1);
