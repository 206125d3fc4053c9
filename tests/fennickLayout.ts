// The Fennick editor's heading and canvas toolbar looked at as a person would, in any window.
/**
 * What a person would trip on in the editor's heading and canvas toolbar: a control or label
 * cut off by a clipping box or its own width, covered at its centre, or overlapping another.
 * A script for the page; its value is the list of faults.
 */
export const layoutFaults = `(() => {
  const faults = [];
  const name = (e) => e.getAttribute('aria-label') ?? e.textContent?.trim() ?? e.tagName;
  const roots = [document.querySelector('section.editor > header'), document.querySelector('[role="toolbar"][aria-label="Canvas tools"]')];
  const items = roots.flatMap((root) => (root ? Array.from(root.querySelectorAll('button, select, input:not([type="file"]), .label, .status, .file, h3, h4')) : []));
  const shown = items.filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
  for (const e of shown) {
    const r = e.getBoundingClientRect();
    for (let a = e.parentElement; a; a = a.parentElement) {
      const style = getComputedStyle(a);
      if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
      const c = a.getBoundingClientRect();
      if (r.left < c.left - 1 || r.right > c.right + 1 || r.top < c.top - 1 || r.bottom > c.bottom + 1) faults.push(\`\${name(e)} is cut off by \${a.className || a.tagName}\`);
    }
    if (r.right > window.innerWidth || r.bottom > window.innerHeight) faults.push(\`\${name(e)} lies outside the window\`);
    if (e.scrollWidth > e.clientWidth + 1 && !(e instanceof HTMLSelectElement) && !(e instanceof HTMLInputElement)) faults.push(\`\${name(e)} is cut short\`);
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!hit || (!e.contains(hit) && !hit.contains(e))) faults.push(\`\${name(e)} is covered by \${hit ? hit.className || hit.tagName : 'nothing'}\`);
  }
  for (let i = 0; i < shown.length; i += 1) {
    for (let j = i + 1; j < shown.length; j += 1) {
      if (shown[i].contains(shown[j]) || shown[j].contains(shown[i])) continue;
      const a = shown[i].getBoundingClientRect();
      const b = shown[j].getBoundingClientRect();
      const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (w > 1 && h > 1) faults.push(\`\${name(shown[i])} overlaps \${name(shown[j])}\`);
    }
  }
  return faults;
})()`;
