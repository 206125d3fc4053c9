// Publishing in the real client through WebDriver, against its own service double and node
// hosts: a public post whose reservation steps go through the native commands and whose
// files go to the pool node over the desktop's chunk road with upload progress, a refusal
// sentence of a command shown as it was given, and a private post on the user's own node.
// Files are set on the composer's input by a page hook (a file chooser cannot be driven).
//   strell-publish-flow.ts <quorlen_smoke> [build dir]
import assert from 'node:assert/strict';
import { resolve } from 'node:path';
import { By, Key, type WebDriver } from 'selenium-webdriver';
import { nodeHosts } from '../../service-double/src/routes/nodeHosts.ts';
import { nodeState } from '../../service-double/src/routes/nodes.ts';
import { strellState } from '../../service-double/src/routes/strell.ts';
import { strellPosts } from '../../service-double/src/routes/strell-posts.ts';
import { alertText, click, control, findControls, type, until } from './controls.ts';
import { Desktop, root } from './desktop.ts';
import { register, signedInAt } from './frame.ts';
import { failedSteps, step } from '../steps.ts';

const client = process.argv[2];
const buildDir = process.argv[3] ?? resolve(root, 'build');
if (!client) throw new Error('usage: strell-publish-flow.ts <quorlen_smoke> [build dir]');

const credentials = { username: 'Desk_poster', password: 'desktop pass 7' };
const desktop = await Desktop.start({ client, certDir: process.env.QUORLEN_CERT_DIR ?? resolve(buildDir, 'certs'), name: 'desktop-strell-publish' });
const double = desktop.double;
const hosts = nodeHosts(double.state);
const nodes = nodeState(double.state);
const strell = strellState(double.state);
const posts = strellPosts(double.state);
const GiB = 1024 ** 3;
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

/** Sets files on the composer's media input as a chooser would, answering how many it took. */
function attach(driver: WebDriver, files: Array<{ name: string; type: string; base64?: string; size?: number }>): Promise<number> {
  return driver.executeScript<number>(
    `const input = document.querySelector('input[type=file][accept="image/*,video/*"]');
     const data = new DataTransfer();
     for (const f of arguments[0]) {
       const bytes = f.base64 ? Uint8Array.from(atob(f.base64), (c) => c.charCodeAt(0)) : new Uint8Array(f.size).fill(9);
       data.items.add(new File([bytes], f.name, { type: f.type }));
     }
     input.files = data.files;
     const taken = input.files.length;
     input.dispatchEvent(new Event('change', { bubbles: true }));
     return taken;`,
    files,
  );
}

const composerOpen = async (driver: WebDriver) => (await findControls(driver, 'textbox', 'Post text')).length > 0;

try {
  let desk = '';
  let pool = '';

  await step('a public post goes through the reservation commands, its file over the chunk road with progress', async () => {
    const driver = await desktop.launch();
    await register(driver, credentials);
    const user = [...double.state.users.values()].find((u) => u.username === credentials.username);
    assert.ok(user);
    const owner = double.state.createUser('pool_owner', 'q'.repeat(43));
    const poolNode = nodes.add(owner, { deviceName: 'pool' });
    pool = poolNode.id;
    await hosts.start(pool, ['lan']);
    const deskNode = nodes.add(user, {
      deviceName: 'Desk server',
      quotaBytes: 8 * GiB,
      spaces: { private: { quotaBytes: 4 * GiB, usedBytes: 0 }, public: { quotaBytes: 0, usedBytes: 0 } },
    });
    desk = deskNode.id;
    await hosts.start(desk, ['lan']);
    strell.publicNodes = [{ nodeId: pool, availableBytes: GiB }];
    await signedInAt(driver, 'Strell');
    // The node list and figures arrive with the area's first refresh.
    await driver.navigate().refresh();
    await signedInAt(driver, 'Strell');

    await click(driver, await control(driver, 'button', 'Create a post'));
    await type(driver, await control(driver, 'textbox', 'Post text'), 'From the desktop');
    assert.equal(await attach(driver, [{ name: 'dot.png', type: 'image/png', base64: PNG }, { name: 'reel.webm', type: 'video/webm', size: 3_000_000 }]), 2);
    await control(driver, 'button', 'Remove reel.webm');
    hosts.fault({ method: 'PATCH', path: '/v1/spaces/public/files/*', delayMs: 1_500, times: 2 });
    await desktop.screenshot('desktop-strell-composer.png');
    await click(driver, await control(driver, 'button', 'Post'));
    const seen = new Set<string>();
    await until(driver, 'the upload to finish', async () => {
      const now = await driver.executeScript<string | null>("return document.querySelector('[role=progressbar]')?.getAttribute('aria-valuenow') ?? null");
      if (now !== null) seen.add(now);
      return !(await composerOpen(driver));
    }, 90_000);
    assert.ok(seen.size >= 1, 'the progress bar showed');
    const [stored] = posts.posts(pool, 'public');
    assert.equal(stored?.body, 'From the desktop');
    assert.deepEqual((stored?.attachments as Array<{ width?: number }>).map((a) => a.width), [1, 1_600]);
    for (const path of ['/api/strell/public-storage/reservations']) {
      const sent = double.requestsTo(path);
      assert.ok(sent.length > 0, `${path} was sent`);
      assert.match(sent[0]!.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
    }
    assert.equal(strell.committed.size, 1);
  });

  await step('the post is deleted through its context menu and its storage released by the command', async () => {
    const driver = desktop.running();
    const [stored] = posts.posts(pool, 'public');
    const newest = By.xpath("(//article[contains(@class,'post-card')])[1]//p[contains(@class,'body')][normalize-space()='From the desktop']");
    await until(driver, 'the post on the timeline', async () => (await driver.findElements(newest)).length > 0);
    const latest = await driver.findElement(newest);
    await driver.actions().contextClick(latest).perform();
    await click(driver, await driver.findElement(By.xpath("//*[@role='menuitem'][normalize-space()='Delete post']")));
    await click(driver, await control(driver, 'button', 'Delete'));
    await until(driver, 'the post to leave the node', async () => posts.posts(pool, 'public').length === 0);
    await until(driver, 'the release', async () => !strell.committed.has(`${pool}/${String(stored?.id)}`));
    const release = double.requestsTo('/api/strell/public-storage/posts/').find((r) => r.method === 'DELETE');
    assert.match(release?.headers['user-agent'] ?? '', /^Quorlen\/0\.1 desktop/);
  });

  await step("a command's refusal reads as the service's sentence in the open composer", async () => {
    const driver = desktop.running();
    strell.refuse.reserve = 1;
    await click(driver, await control(driver, 'button', 'Create a post'));
    const field = await control(driver, 'textbox', 'Post text');
    // After a context click, WebKitWebDriver drops Shift from later typed keys (seen, not
    // explained), so this text has no capitals.
    await type(driver, field, 'refused once');
    await click(driver, await control(driver, 'button', 'Post'));
    assert.equal(await alertText(driver), 'No public Dovrin could accept this post. Public storage is not taking reservations right now.');
    assert.equal(await (await control(driver, 'textbox', 'Post text')).getProperty('value'), 'refused once');
  });

  await step('the picker sends the next post to the private space of the own node, with Ctrl+Enter', async () => {
    const driver = desktop.running();
    await click(driver, await control(driver, 'button', 'Choose storage Dovrin, currently Public Dovrin'));
    await click(driver, await control(driver, 'radio', 'Desk server, Private Dovrin'));
    await click(driver, await control(driver, 'button', 'Save'));
    await control(driver, 'button', 'Choose storage Dovrin, currently Desk server');
    assert.equal(await attach(driver, [{ name: 'dot.png', type: 'image/png', base64: PNG }]), 1);
    const field = await control(driver, 'textbox', 'Post text');
    await field.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await until(driver, 'the composer to close', async () => !(await composerOpen(driver)));
    const [stored] = posts.posts(desk, 'private');
    assert.equal(stored?.body, 'refused once');
    assert.equal(hosts.requestsTo(desk, '/files').filter((r) => r.method === 'POST').length, 1);
    assert.equal(hosts.requestsTo(desk).every((r) => r.headers['x-tessavine-public-reservation'] === undefined), true);
  });
} finally {
  await desktop.close();
}

if (failedSteps() > 0) {
  console.log(`${failedSteps()} step(s) failed`);
  process.exit(1);
}
