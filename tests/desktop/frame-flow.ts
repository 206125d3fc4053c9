// The real client through WebDriver against its own service double: register, navigate,
// restart with the session restored from the Secret Service, sign out, restart signed out,
// a wrong password, sign in; a clipboard write that only a real click may make; and the
// command channel refused to a page that is not the shell's own; the page's web process
// killed: the page comes back signed in, and killed again soon after, a native message's
// Close ends the client; a driven client ends with the session its driver ends then.
//   frame-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { resolve } from 'node:path';
import { By, type WebDriver, type WebElement } from 'selenium-webdriver';
import { alertText, click, control, findControls, until } from './controls.ts';
import { artifacts, Desktop, root } from './desktop.ts';
import { openArea, register, signedInAt, signIn, signInScreen } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: frame-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_user', password: 'desktop pass 1' };

/** The title of the native message shown when the page keeps dying. */
const PAGE_LOST = 'Quorlen stopped working';
const xKeys = resolve(root, 'tests/desktop/x_keys.py');

/** What the page script reports: the title of each page that showed the signed-in frame. */
interface SignedIn {
  signedIn: string;
}
const pages: SignedIn[] = [];
const REPORT_SIGNED_IN = `
  const timer = setInterval(() => {
    if (!document.querySelector('main[aria-labelledby="workspace-heading"] .area:not([hidden]) h2')) return;
    clearInterval(timer);
    window.webkit.messageHandlers.quorlenTest.postMessage({ event: 'print', data: { signedIn: document.title } });
  }, 100);
`;

async function waitFor(what: string, done: () => boolean, ms = 120_000): Promise<void> {
  const until = Date.now() + ms;
  while (!done()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Ends the running client's web process as a crash would; answers the ended process ids. */
function killWebProcess(): number[] {
  const pids = desktop.webProcesses();
  assert.ok(pids.length > 0, 'the client has a web process');
  for (const pid of pids) process.kill(pid, 'SIGKILL');
  return pids;
}

/** Names of the buttons in the title bar's account group. */
async function accountButtons(driver: WebDriver): Promise<string[]> {
  const buttons = await driver.findElements(By.css('header [role=group] button'));
  return Promise.all(buttons.map((b) => b.getAccessibleName()));
}

const desktop = await Desktop.start({
  client,
  certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'),
  name: 'desktop-frame',
});
const double = desktop.double;
try {
  await step('first start: the sign-in screen, register, navigate', async () => {
    const driver = await desktop.launch();
    await signInScreen(driver);
    assert.equal(await driver.getTitle(), 'Welcome · Quorlen');
    const html = await driver.findElement(By.css('html'));
    assert.equal(await html.getAttribute('data-quorlen-platform'), 'desktop');
    assert.equal(await driver.findElement(By.css('header')).getAttribute('data-quorlen-drag-region'), 'deep');
    for (const name of ['Close window', 'Minimize window', 'Maximize window'])
      assert.equal((await findControls(driver, 'button', name)).length, 1, name);
    assert.equal(
      (await driver.findElement(By.css('.note')).getText()).trim(),
      'Protected on this device. Your session key stays in secure system storage.',
    );
    await desktop.screenshot('desktop-sign-in.png');

    await register(driver, credentials);
    assert.equal(await signedInAt(driver), 'Strell');
    assert.equal(await driver.getTitle(), 'Strell · Quorlen');
    assert.deepEqual(await accountButtons(driver), ['Selfa', 'Open application settings']);
    assert.equal(double.requestsTo('/api/auth/desktop/register').length, 1);

    await openArea(driver, 'Tamsel');
    assert.equal(await driver.getTitle(), 'Tamsel · Quorlen');
    await desktop.screenshot('desktop-frame.png');
    await desktop.quit();
  });

  await step('restart: the session comes back from the Secret Service; sign out', async () => {
    const before = double.requestsTo('/api/auth/me').length;
    const driver = await desktop.launch();
    // The user comes back from the Secret Service, and the page's storage kept the area.
    await signedInAt(driver, 'Tamsel');
    assert.equal(await driver.getTitle(), 'Tamsel · Quorlen');
    assert.ok(double.requestsTo('/api/auth/me').length > before, 'the restored session was checked with the service');

    await click(driver, await control(driver, 'button', 'Open application settings'));
    await click(driver, await control(driver, 'button', 'Log out'));
    await signInScreen(driver);
    assert.equal(await driver.getTitle(), 'Welcome · Quorlen');
    await desktop.quit();
  });

  await step('restart signed out: a wrong password, then the right one', async () => {
    // The refusal carries the service's own sentence, shown unchanged.
    const refusal = 'Wrong password for this account.';
    double.script('POST', '/api/auth/desktop/login', { status: 401, body: JSON.stringify({ error: refusal }) });
    const driver = await desktop.launch();
    await signInScreen(driver);
    await signIn(driver, { ...credentials, password: 'not the password' });
    assert.equal(await alertText(driver), refusal);
    assert.equal(await driver.getTitle(), 'Welcome · Quorlen');

    await signIn(driver, credentials);
    // Back where the user signed out: the settings area.
    assert.equal(await signedInAt(driver), 'Sollery');
    assert.equal(await driver.getTitle(), 'Sollery · Quorlen');
  });

  await step('a clipboard write needs a real click', async () => {
    const driver = desktop.running();
    const text = `copied by a real click ${process.pid}`;
    // The page has no copy button of its own yet: a small one is added for the case.
    const button = await driver.executeScript<WebElement>(
      `const button = document.createElement('button');
       button.type = 'button';
       button.textContent = 'Copy test text';
       button.style.cssText = 'position: fixed; left: 40%; top: 40%; z-index: 2147483647';
       button.addEventListener('click', () => {
         window.__copyOutcome = 'pending';
         navigator.clipboard.writeText(arguments[0]).then(
           () => (window.__copyOutcome = 'written'),
           (error) => (window.__copyOutcome = error.name),
         );
       });
       document.body.append(button);
       return button;`,
      text,
    );
    const outcome = () =>
      until(driver, 'the copy outcome', async () => {
        const value = await driver.executeScript<string | undefined>('return window.__copyOutcome');
        return value !== 'pending' && value;
      });

    await driver.executeScript('arguments[0].click()', button);
    assert.equal(await outcome(), 'NotAllowedError', 'a scripted click is no user gesture');
    await button.click();
    assert.equal(await outcome(), 'written');
    const read = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 5_000 });
    assert.equal(read, text);
  });

  await step('a page that is not the shell\'s own may not call commands', async () => {
    const driver = desktop.running();
    await driver.get('about:blank');
    // Straight to the channel, as any page in the view could post: the shell's own
    // bootstrap script is no part of the refusal.
    const cases: [string, Record<string, string | number>, string][] = [
      ['a command', { kind: 'invoke', cmd: 'list_workspaces', args: '{}' }, 'Command list_workspaces not allowed by ACL'],
      ['a window query', { kind: 'window', op: 'is_maximized' }, 'Command window.is_maximized not allowed by ACL'],
      ['closing the window', { kind: 'window', op: 'close' }, 'Command window.close not allowed by ACL'],
      ['zooming the page', { kind: 'window', op: 'set_page_zoom', level: 1.4 }, 'Command window.set_page_zoom not allowed by ACL'],
    ];
    for (const [what, message, refusal] of cases) {
      const answer = await driver.executeAsyncScript<string>(
        `const done = arguments[arguments.length - 1];
         window.webkit.messageHandlers.quorlen.postMessage(arguments[0]).then(done, (error) => done(error.message));`,
        message,
      );
      assert.deepEqual(JSON.parse(answer), { error: refusal }, what);
    }
    // The refused close left the window and the session in place.
    assert.equal(await driver.getCurrentUrl(), 'about:blank');
    await desktop.quit();
  });

  await step('the page\'s web process dies: the page comes back signed in', async () => {
    const checks = double.requestsTo('/api/auth/me').length;
    desktop.launchUndriven(REPORT_SIGNED_IN, (line) => pages.push(JSON.parse(line) as SignedIn));
    await waitFor('the signed-in page', () => pages.length === 1);
    const dead = killWebProcess();
    // A new page in a new process; the stored session signs the user back in.
    await waitFor('the page back', () => pages.length === 2);
    assert.deepEqual(pages, [{ signedIn: 'Sollery · Quorlen' }, { signedIn: 'Sollery · Quorlen' }]);
    assert.ok(double.requestsTo('/api/auth/me').length >= checks + 2, 'each page checked the stored session');
    const now = desktop.webProcesses();
    assert.ok(now.length > 0 && !now.some((pid) => dead.includes(pid)), `web processes ${dead} before, ${now} now`);
  });

  await step('the page dies again soon: a native message whose Close ends the client', async () => {
    killWebProcess();
    await waitFor(`the "${PAGE_LOST}" message`, () => spawnSync('python3', [xKeys, PAGE_LOST], { timeout: 15_000 }).status === 0);
    execFileSync('import', ['-window', 'root', resolve(artifacts, 'desktop-page-lost.png')], { timeout: 15_000 });
    // Close has the focus: Enter, as a user would press it.
    execFileSync('python3', [xKeys, PAGE_LOST, 'Return'], { timeout: 15_000 });
    await desktop.exited();
    assert.equal(pages.length, 2, 'no third page');
  });

  await step('a driven client ends with the session its driver ends when the page dies', async () => {
    const driver = await desktop.launch();
    await signedInAt(driver, 'Sollery');
    killWebProcess();
    await desktop.exited();
  });
} finally {
  await desktop.close();
}
if (failedSteps() === 0) console.log('desktop frame flow passed');
// The driver's client library keeps sockets open for a while; the verdict is already in.
process.exit(failedSteps() === 0 ? 0 : 1);
