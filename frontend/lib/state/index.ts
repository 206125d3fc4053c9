export { StateKey } from './StateKey.ts';
export { SectionState } from './SectionState.ts';
export { SectionManager, type Listener } from './SectionManager.ts';
export { SectionDirector } from './SectionDirector.ts';
export { SectionController } from './SectionController.ts';
