// The canvas's views, fetched as one piece the first time a workspace opens (or in an idle
// moment before): the library and the Contents tree show without them.
export { default as CanvasStage } from './canvas/views/CanvasStage.svelte';
export { default as CanvasSearch } from './search/CanvasSearch.svelte';
