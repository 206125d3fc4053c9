// A file the build emits beside the page and names by its address (never inlined: the page's
// policy runs scripts only from its own origin, and an audio worklet's module is a script).
declare module '*.js?url&no-inline' {
  const address: string;
  export default address;
}
