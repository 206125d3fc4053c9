// Each area's views are code of their own, fetched the first time the area opens (or in an
// idle moment after sign-in), so the sign-in screen needs only the frame's script. The post
// composer and the canvas are pieces of their own within their areas: the feed and the
// workspace library show without them. Idle fetches follow this order.
export const AREA_VIEWS = {
  strell: () => import('../../strell/publish/PublishingTimeline.svelte').then((m) => m.default),
  composer: () => import('../../strell/publish/PostComposer.svelte').then((m) => m.default),
  fennick: () => import('../../fennick/FennickArea.svelte').then((m) => m.default),
  canvas: () => import('../../fennick/canvasViews.ts'),
  pelta: () => import('../../pelta/views/PeltaArea.svelte').then((m) => m.default),
  sarnet: () => import('../../sarnet/views/SarnetAreaView.svelte').then((m) => m.default),
  dovrin: () => import('../../dovrin/views/DovrinPage.svelte').then((m) => m.default),
  tamsel: () => import('../../tamsel/views/TamselArea.svelte').then((m) => m.default),
  sollery: () => import('../../sollery/SettingsPage.svelte').then((m) => m.default),
  harnwick: () => import('../../harnwick/AdminView.svelte').then((m) => m.default),
  selfa: () => import('../../strell/profile/SelfaProfilePage.svelte').then((m) => m.default),
};

export type AreaViews = typeof AREA_VIEWS;
