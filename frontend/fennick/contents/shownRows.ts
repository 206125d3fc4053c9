import type { ContentsNode } from './contentsTree.ts';

/** The rows of the tree a reader can reach, top to bottom, with what each tells a screen reader. */
export interface ShownRows {
  nodes: ContentsNode[];
  /** How many rows share the row's parent, and its place among them from 1. */
  setSize: number[];
  posInSet: number[];
  /** A row's place in `nodes`, by key. */
  at: Map<string, number>;
}

/** Every row whose ancestors are all expanded; a collapsed row is shown but not its children. */
export function shownRows(roots: readonly ContentsNode[], collapsed: ReadonlySet<string>): ShownRows {
  const shown: ShownRows = { nodes: [], setSize: [], posInSet: [], at: new Map() };
  // A stack instead of recursion: a chain of thousands of nested rows must not overflow it.
  const stack: { list: readonly ContentsNode[]; next: number }[] = [{ list: roots, next: 0 }];
  while (stack.length > 0) {
    const top = stack[stack.length - 1];
    if (top.next >= top.list.length) {
      stack.pop();
      continue;
    }
    const node = top.list[top.next];
    top.next += 1;
    shown.at.set(node.key, shown.nodes.length);
    shown.nodes.push(node);
    shown.setSize.push(top.list.length);
    shown.posInSet.push(top.next);
    if (node.children.length > 0 && !collapsed.has(node.key)) stack.push({ list: node.children, next: 0 });
  }
  return shown;
}
