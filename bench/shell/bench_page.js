// Page script of the shell benchmark, the same for the client and the bare window:
// reports the first paint of the page's content, stays idle while memory is sampled, then times sequential
// invokes of a command that fails at once. __IDLE_MS__ and __CALLS__ are filled in by run.py.
(async () => {
  const report = (message) => window.webkit.messageHandlers.quorlenTest.postMessage(message);
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The client's first paint is that of its own page (the session check, then the sign-in
  // screen), not of the empty document its script fills: wait until the mount point holds
  // something. The bare window's page has no mount point and is done at once.
  const mounted = () => {
    const app = document.getElementById('app');
    return app === null || app.childElementCount > 0;
  };
  while (!mounted()) await frame();
  await frame();
  await frame();
  report({ event: 'painted' });
  const idle = __IDLE_MS__;
  const calls = __CALLS__;
  if (idle > 0) await sleep(idle);
  report({ event: 'print', data: { event: 'idle-done' } });
  if (calls > 0) {
    const invoke = window.__QUORLEN__.invoke;
    const once = async () => {
      try {
        await invoke('bench_missing_command', {});
      } catch (error) {
        return error;
      }
      return null;
    };
    for (let i = 0; i < 200; i++) await once(); // warm-up
    // The page's clock is coarsened to a millisecond, so calls are timed in batches of
    // sequential calls and the median is taken over the batches' per-call times.
    const batch = 25;
    const batches = Math.ceil(calls / batch);
    const perCall = [];
    let answer = null;
    const started = performance.now();
    for (let b = 0; b < batches; b++) {
      const t = performance.now();
      for (let i = 0; i < batch; i++) answer = await once();
      perCall.push((performance.now() - t) / batch);
    }
    const total = performance.now() - started;
    perCall.sort((a, b) => a - b);
    report({
      event: 'print',
      data: {
        event: 'roundtrip',
        calls: batches * batch,
        answer,
        medianMs: perCall[Math.floor(perCall.length / 2)],
        p90Ms: perCall[Math.floor(perCall.length * 0.9)],
        meanMs: total / (batches * batch),
      },
    });
  }
  report({ event: 'quit', code: 0 });
})();
