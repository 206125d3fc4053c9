// What the move dialog shows, from the area's snapshot and the destination the user chose.
import type { DovrinOperation } from './DovrinState.ts';
import { is_move_target_eligible } from './moveRules.ts';
import type { NodeRecord } from './records.ts';

export type MoveDialogView = 'choose' | 'confirm' | 'progress';

export interface MoveDialogState {
  target: NodeRecord | null;
  moving: boolean;
  view: MoveDialogView;
  title: string;
  others: NodeRecord[];
  eligible: number;
}

export function move_dialog_state(
  source: NodeRecord,
  nodes: readonly NodeRecord[],
  operation: DovrinOperation | null,
  chosenId: string | null,
): MoveDialogState {
  const others = nodes.filter((node) => node.id !== source.id);
  const target = others.find((node) => node.id === chosenId) ?? null;
  const moving = operation?.type === 'move' && operation.nodeId === source.id;
  const view: MoveDialogView = moving ? 'progress' : target ? 'confirm' : 'choose';
  const title = view === 'progress' ? 'Moving content' : view === 'confirm' ? 'Confirm content move' : 'Move all content';
  const eligible = others.filter((node) => is_move_target_eligible(source, node)).length;
  return { target, moving, view, title, others, eligible };
}

export function destinations_text(count: number): string {
  return count === 1 ? '1 destination available' : `${count} destinations available`;
}
