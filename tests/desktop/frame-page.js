// Injected by the test-only client build at document end; drives the page through the
// steps named in window.__QUORLEN_FRAME_STEPS__ (prepended by the driver) and reports each
// observation as one line on the client's standard output.
(() => {
  const post = (message) => window.webkit.messageHandlers.quorlenTest.postMessage(message);
  const print = (data) => post({ event: 'print', data });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const waitFor = async (what, probe, ms = 30000) => {
    const until = Date.now() + ms;
    for (;;) {
      let value;
      try {
        value = probe();
      } catch {
        value = undefined;
      }
      if (value) return value;
      if (Date.now() > until) throw new Error('timed out waiting for ' + what);
      await sleep(50);
    }
  };
  const heading = (text) => [...document.querySelectorAll('h1, h2')].find((h) => h.textContent.trim() === text);
  const button = (name) =>
    [...document.querySelectorAll('button')].find(
      (b) => (b.getAttribute('aria-label') || b.textContent.replace(/\s+/g, ' ').trim()) === name,
    );
  const labelled = (text) => {
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text);
    return label && (label.control || label.querySelector('input, textarea'));
  };
  const fill = (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const alertText = () => document.querySelector('[role=alert]')?.textContent.trim() ?? null;
  const signedIn = () => document.querySelector('main[aria-labelledby=workspace-heading]');
  const shownArea = () => [...document.querySelectorAll('main .area:not([hidden]) h2')].map((h) => h.textContent.trim())[0];
  const snapshot = () => ({
    title: document.title,
    platform: document.documentElement.getAttribute('data-quorlen-platform'),
    dragRegion: document.querySelector('header')?.getAttribute('data-quorlen-drag-region') ?? null,
    windowControls: ['Close window', 'Minimize window', 'Maximize window'].filter((n) => button(n)),
    areas: [...document.querySelectorAll('header input[type=radio]')].map((i) => i.id),
    account: [...document.querySelectorAll('header [role=group] button')].map(
      (b) => b.getAttribute('aria-label') || b.textContent.trim(),
    ),
    area: shownArea() ?? null,
    alert: alertText(),
  });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const screenshot = async (name, settleMs = 300) => {
    // Let the compositor put the page on screen before the window is captured.
    await frame();
    await frame();
    await sleep(settleMs);
    post({ event: 'screenshot', path: window.__QUORLEN_FRAME_ARTIFACTS__ + '/' + name });
    await sleep(300);
  };
  const signIn = async (username, password) => {
    fill(labelled('Username'), username);
    fill(labelled('Password'), password);
    button('Continue').click();
  };

  const steps = {
    async register({ username, password }) {
      await waitFor('the sign-in screen', () => heading('Welcome back'));
      print({ step: 'sign-in screen', ...snapshot(), note: document.querySelector('.note')?.textContent.trim() });
      await screenshot('desktop-sign-in.png', 1500);
      button('Register').click();
      await waitFor('the registration form', () => labelled('Confirm password'));
      fill(labelled('Username'), username);
      fill(labelled('Password'), password);
      fill(labelled('Confirm password'), password);
      button('Create account').click();
      await waitFor('the signed-in frame', () => signedIn() && shownArea() === 'Strell');
      print({ step: 'registered', ...snapshot() });
      document.querySelector('label[for=quorlen-section-tamsel]').click();
      await waitFor('the Tamsel area', () => shownArea() === 'Tamsel');
      print({ step: 'navigated', ...snapshot() });
      await screenshot('desktop-frame.png');
    },
    async restored() {
      await waitFor('the restored session', () => signedIn());
      await waitFor('an area', () => shownArea());
      print({ step: 'restored', ...snapshot() });
    },
    async signOut() {
      button('Open application settings').click();
      await waitFor('the settings area', () => button('Sign out'));
      button('Sign out').click();
      await waitFor('the sign-in screen', () => heading('Welcome back'));
      print({ step: 'signed out', ...snapshot() });
    },
    async anonymous() {
      await waitFor('the sign-in screen', () => heading('Welcome back'));
      print({ step: 'anonymous at start', ...snapshot() });
    },
    async wrongPassword({ username }) {
      await signIn(username, 'not the password');
      await waitFor('the refusal', () => alertText());
      print({ step: 'wrong password', ...snapshot() });
    },
    async signIn({ username, password }) {
      await signIn(username, password);
      await waitFor('the signed-in frame', () => signedIn() && shownArea());
      print({ step: 'signed in', ...snapshot() });
    },
  };

  (async () => {
    try {
      for (const [name, args] of window.__QUORLEN_FRAME_STEPS__) await steps[name](args ?? {});
      post({ event: 'quit', code: 0 });
    } catch (failure) {
      print({ step: 'failed', error: String(failure), ...snapshot() });
      await screenshot('desktop-failure.png');
      post({ event: 'quit', code: 1 });
    }
  })();
})();
