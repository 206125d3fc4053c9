// What the desktop web view offers a call's media bridge, measured in the client's own page:
// run by voice-flow.ts as the body of an async function, with WORKLET the address of the
// page's audio worklet module. Answers the figures as one record.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A step that never settles (no audio device behind the context) is a finding, not a hang.
const within = (promise, ms, what) =>
  Promise.race([promise, sleep(ms).then(() => { throw new Error(`${what} did not settle in ${ms} ms`); })]);
const has = {
  RTCPeerConnection: typeof RTCPeerConnection,
  AudioWorkletNode: typeof AudioWorkletNode,
  ScriptProcessor: typeof AudioContext !== 'undefined' && typeof AudioContext.prototype.createScriptProcessor,
  MediaStreamAudioDestinationNode: typeof MediaStreamAudioDestinationNode,
  MediaStreamTrackProcessor: typeof MediaStreamTrackProcessor,
  VideoFrame: typeof VideoFrame,
  VideoEncoder: typeof VideoEncoder,
  captureStream: typeof HTMLCanvasElement.prototype.captureStream,
  requestVideoFrameCallback: typeof HTMLVideoElement.prototype.requestVideoFrameCallback,
  ImageCapture: typeof ImageCapture,
};
const out = { has };
window.__callProbe = out;
const context = new AudioContext({ sampleRate: 48000 });
out.sampleRate = context.sampleRate;
await within(context.resume(), 2000, 'resume').catch((e) => (out.resume = String(e)));
out.contextState = context.state;
const t0 = context.currentTime;
await sleep(500);
out.contextRunsMsPer500 = Math.round((context.currentTime - t0) * 1000);
out.baseLatencyMs = Math.round((context.baseLatency || 0) * 1000 * 10) / 10;
out.outputLatencyMs = Math.round((context.outputLatency || 0) * 1000 * 10) / 10;
const osc = context.createOscillator();
osc.frequency.value = 440;
osc.start();
// Worklet
try {
  await within(context.audioWorklet.addModule(WORKLET), 3000, 'addModule');
  const node = new AudioWorkletNode(context, 'quorlen-pcm-capture', { outputChannelCount: [1] });
  let samples = 0, messages = 0;
  node.port.onmessage = (e) => { samples += e.data.length; messages += 1; };
  const sink = context.createGain(); sink.gain.value = 0;
  osc.connect(node); node.connect(sink); sink.connect(context.destination);
  await sleep(1000);
  out.worklet = { samplesPerSecond: samples, messagesPerSecond: messages };
  osc.disconnect(node); node.disconnect();
} catch (e) { out.worklet = 'failed: ' + e; }
// Script processor
try {
  const sp = context.createScriptProcessor(512, 1, 1);
  let samples = 0, calls = 0, gaps = [], last = performance.now();
  sp.onaudioprocess = (e) => { samples += e.inputBuffer.length; calls += 1; const now = performance.now(); gaps.push(now - last); last = now; };
  const sink = context.createGain(); sink.gain.value = 0;
  osc.connect(sp); sp.connect(sink); sink.connect(context.destination);
  await sleep(1000);
  gaps.sort((a, b) => a - b);
  out.scriptProcessor = { samplesPerSecond: samples, callsPerSecond: calls, worstGapMs: Math.round(gaps.at(-1) || 0) };
  osc.disconnect(sp); sp.disconnect();
} catch (e) { out.scriptProcessor = 'failed: ' + e; }
// Destination node → a track
const dest = context.createMediaStreamDestination();
osc.connect(dest);
out.destinationTrack = dest.stream.getAudioTracks()[0]?.readyState ?? 'none';
// a second context reads the destination's stream (as the session's analysers do)
try {
  const second = new AudioContext();
  await within(second.resume(), 2000, 'second resume');
  const an = second.createAnalyser(); an.fftSize = 256;
  second.createMediaStreamSource(dest.stream).connect(an);
  await sleep(400);
  const buf = new Uint8Array(256); an.getByteTimeDomainData(buf);
  let s = 0; for (const b of buf) { const v = (b - 128) / 128; s += v * v; }
  out.destinationHeardRms = Math.round(Math.sqrt(s / 256) * 1000) / 1000;
  second.close();
} catch (e) { out.destinationHeardRms = 'failed: ' + e; }
// Canvas capture
try {
  const canvas = document.createElement('canvas'); canvas.width = 640; canvas.height = 480;
  const g = canvas.getContext('2d');
  const track = canvas.captureStream().getVideoTracks()[0];
  const video = document.createElement('video'); video.muted = true; video.srcObject = new MediaStream([track]);
  video.play().catch(() => {});
  // A loaded machine may take a few seconds to hand the first frame to the element.
  for (let i = 0; i < 20 || (i < 200 && video.videoWidth === 0); i += 1) { g.fillStyle = i % 2 ? 'red' : 'blue'; g.fillRect(0, 0, 640, 480); await sleep(33); }
  out.canvasCapture = { track: track.readyState, videoWidth: video.videoWidth, videoHeight: video.videoHeight };
  video.srcObject = null; track.stop();
} catch (e) { out.canvasCapture = 'failed: ' + e; }
// Frame read cost: camera → video → canvas → RGBA
try {
  const cam = await within(navigator.mediaDevices.getUserMedia({ video: { width: 1280, height: 720 } }), 5000, 'camera');
  const video = document.createElement('video'); video.muted = true; video.srcObject = cam; await within(video.play(), 3000, 'camera play');
  for (let i = 0; i < 50 && video.videoWidth === 0; i += 1) await sleep(20);
  const w = video.videoWidth, h = video.videoHeight;
  const canvas = document.createElement('canvas'); canvas.width = w; canvas.height = h;
  const g = canvas.getContext('2d', { willReadFrequently: true });
  const t = performance.now();
  for (let i = 0; i < 30; i += 1) { g.drawImage(video, 0, 0, w, h); g.getImageData(0, 0, w, h); }
  out.cameraFrameRead = { width: w, height: h, msPerFrame: Math.round(((performance.now() - t) / 30) * 10) / 10 };
  const frame = g.getImageData(0, 0, w, h);
  const t2 = performance.now();
  for (let i = 0; i < 30; i += 1) g.putImageData(frame, 0, 0);
  out.framePaintMs = Math.round(((performance.now() - t2) / 30) * 10) / 10;
  // The same frames through WebCodecs: what a camera element's frame holds and what copying
  // it out costs.
  try {
    const first = new VideoFrame(video);
    out.videoFrame = { format: first.format, coded: `${first.codedWidth}×${first.codedHeight}`, display: `${first.displayWidth}×${first.displayHeight}`, bytes: first.allocationSize() };
    const buffer = new Uint8Array(first.allocationSize());
    first.close();
    const t3 = performance.now();
    for (let i = 0; i < 30; i += 1) {
      const f = new VideoFrame(video);
      await f.copyTo(buffer);
      f.close();
    }
    out.videoFrame.msPerFrame = Math.round(((performance.now() - t3) / 30) * 10) / 10;
  } catch (e) { out.videoFrame = 'failed: ' + e; }
  cam.getTracks().forEach((x) => x.stop());
} catch (e) { out.cameraFrameRead = 'failed: ' + e; }
// The page's policy and loopback sockets
// The policy's refusal shows as a violation event (or a thrown error), not as the closed port's failure.
let violation = null;
const seeViolation = (e) => { violation = e.violatedDirective; };
document.addEventListener('securitypolicyviolation', seeViolation);
try {
  const ws = new WebSocket('ws://127.0.0.1:9/0123456789abcdef0123456789abcdef');
  await sleep(500);
  out.loopbackSocket = violation ? `refused by ${violation}` : 'allowed';
  ws.close();
} catch (e) { out.loopbackSocket = 'refused: ' + e.name; }
document.removeEventListener('securitypolicyviolation', seeViolation);
osc.stop();
context.close().catch(() => {});
return out;
