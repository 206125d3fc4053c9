// Installed in the client's page by the desktop load test (through WebDriver): bursts of
// overlapping calls of every kind through the real channel, each answer checked against its
// own request. Sets window.__quorlenLoad = { references(config), burst(count, config) };
// config: { service?: {auth_me, search}, meOnly? } where `service` gives the service calls'
// expected answers (otherwise they are compared with the same calls made alone first) and
// `meOnly` makes every service call auth_me (which needs no sign-in in this run).
(() => {
  const q = window.__QUORLEN__;
  const channel = (message) =>
    window.webkit.messageHandlers.quorlen
      .postMessage(message)
      .then((text) => JSON.parse(text), (error) => JSON.parse(error.message));
  const outcome = async (promise) => {
    try {
      return { ok: await promise };
    } catch (error) {
      return { rejected: error };
    }
  };
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

  // One call of each kind, by its index: what to send and what must come back. Kinds whose
  // answer does not name the request are compared with the same call made alone first.
  const kinds = (config) => [
    {
      name: 'service',
      call: (i) =>
        config.meOnly || i % 16 === 0
          ? q.invoke('auth_me', {})
          : q.invoke('pelta_search_users', { query: 'loaduser' }),
      reference: (i) => (config.meOnly || i % 16 === 0 ? 'auth_me' : 'search'),
    },
    { name: 'unknown command', call: (i) => q.invoke(`missing_${i}`, { i }), expect: (i) => ({ rejected: `Command missing_${i} not found` }) },
    {
      name: 'argument error',
      call: (i) => q.invoke('pelta_search_users', { query: i }),
      expect: (i) => ({
        rejected: `invalid args \`query\` for command \`pelta_search_users\`: invalid type: integer \`${i}\`, expected a string`,
      }),
    },
    { name: 'disk', call: () => q.invoke('list_workspaces', {}), reference: () => 'disk' },
    {
      name: 'raw body',
      call: (i) => q.invoke('canvas_write_media_chunk', new Uint8Array(64).fill(i & 255), { headers: { 'X-Quorlen-Load': String(i) } }),
      reference: () => 'raw',
    },
    {
      name: 'argument text not JSON',
      call: (i) => channel({ kind: 'invoke', cmd: 'pelta_search_users', args: `{"query":${i}` }),
      expect: () => ({ ok: { error: 'invalid args for command `pelta_search_users`: the arguments are not valid JSON' } }),
    },
    { name: 'window', call: () => q.window.isMaximized(), expect: () => ({ ok: false }) },
    { name: 'unknown command', call: (i) => q.invoke(`absent_${i}`), expect: (i) => ({ rejected: `Command absent_${i} not found` }) },
  ];

  const references = {};
  window.__quorlenLoad = {
    async references(config) {
      const k = kinds(config);
      if (config.service) {
        Object.assign(references, config.service);
      } else {
        references.auth_me = await outcome(k[0].call(0));
        references.search = await outcome(k[0].call(1));
      }
      references.disk = await outcome(k[3].call(3));
      references.raw = await outcome(k[4].call(4));
      return references;
    },
    async burst(count, config) {
      const k = kinds(config);
      const started = performance.now();
      const settled = new Array(count).fill(0);
      const calls = Array.from({ length: count }, (_, i) =>
        outcome(k[i % k.length].call(i)).then((answer) => {
          settled[i] += 1;
          return answer;
        }),
      );
      const answers = await Promise.all(calls);
      const wrong = [];
      const byKind = {};
      answers.forEach((answer, i) => {
        const kind = k[i % k.length];
        const expected = kind.expect ? kind.expect(i) : references[kind.reference(i)];
        byKind[kind.name] = (byKind[kind.name] ?? 0) + 1;
        if (!same(answer, expected) && wrong.length < 10) wrong.push({ i, kind: kind.name, answer, expected });
      });
      return {
        count,
        ms: Math.round(performance.now() - started),
        settledOnce: settled.every((n) => n === 1),
        byKind,
        wrong,
      };
    },
  };
})();
