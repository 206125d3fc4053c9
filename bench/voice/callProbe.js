// Installed in a call page (the desktop client's or the browser user's test page) before it
// joins: the page's microphone becomes an oscillator behind a gain held at zero, so a `beep`
// is an onset from silence the sender times, and every remote audio player the page builds is
// tapped by a script processor that times the first loud block after a quiet stretch. Both
// clocks are `performance.timeOrigin + performance.now()`, comparable across processes on one
// machine. The camera, when asked for, is still the page's own.
(() => {
  if (window.__callBench) return;
  const now = () => performance.timeOrigin + performance.now();
  const LOUD = 0.1;
  const QUIET = 0.02;
  const REARM_MS = 150;
  const bench = { onsets: [], arrivals: [], gain: null, context: null, taps: [], tapped: new Set() };
  window.__callBench = bench;

  const devices = navigator.mediaDevices;
  const original = devices.getUserMedia.bind(devices);
  devices.getUserMedia = async (constraints) => {
    if (!constraints || !constraints.audio) return original(constraints);
    if (!bench.context) {
      const context = new AudioContext({ sampleRate: 48000 });
      const oscillator = context.createOscillator();
      oscillator.frequency.value = 880;
      const gain = context.createGain();
      gain.gain.value = 0;
      // Known before it is connected, so the taps below pass it by: the page's gain stage,
      // past the stream between the two contexts, is the one to time.
      bench.gain = gain;
      bench.destination = context.createMediaStreamDestination();
      oscillator.connect(gain);
      gain.connect(bench.destination);
      oscillator.start();
      bench.context = context;
    }
    await bench.context.resume().catch(() => undefined);
    const video = constraints.video ? (await original({ video: constraints.video })).getVideoTracks() : [];
    return new MediaStream([bench.destination.stream.getAudioTracks()[0].clone(), ...video]);
  };

  /** Starts a tone from silence; answers when it was asked for, on the shared clock. */
  bench.beep = (ms) => {
    if (!bench.gain) return null;
    bench.gain.gain.value = 1;
    const at = now();
    bench.onsets.push(at);
    setTimeout(() => (bench.gain.gain.value = 0), ms);
    return at;
  };

  /** Times the onsets in what `node` plays; `node` lives in `context`. */
  bench.tap = (context, node, list = bench.arrivals) => {
    const reader = context.createScriptProcessor(256, 1, 1);
    const sink = context.createGain();
    sink.gain.value = 0;
    let armed = false;
    let quietSince = now();
    reader.onaudioprocess = (event) => {
      const data = event.inputBuffer.getChannelData(0);
      let peak = 0;
      for (let i = 0; i < data.length; i += 1) peak = Math.max(peak, Math.abs(data[i]));
      const at = now();
      if (armed && peak > LOUD) {
        list.push(at);
        armed = false;
        quietSince = 0;
      } else if (!armed) {
        if (peak > QUIET) quietSince = 0;
        else if (quietSince === 0) quietSince = at;
        else if (at - quietSince > REARM_MS) armed = true;
      }
    };
    node.connect(reader);
    reader.connect(sink);
    sink.connect(context.destination);
    bench.taps.push(reader);
  };

  // The desktop page plays a remote track from a player node feeding a stream destination;
  // the microphone's gain stage feeds one from a gain node, tapped apart as the first step of
  // the sent audio.
  bench.gainStage = [];
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (bench.tapRemotePlayers && target instanceof MediaStreamAudioDestinationNode && !(this instanceof GainNode) && !bench.tapped.has(this)) {
      bench.tapped.add(this);
      bench.tap(this.context, this);
    } else if (bench.tapRemotePlayers && target instanceof MediaStreamAudioDestinationNode && this instanceof GainNode && this !== bench.gain && !bench.tapped.has(this)) {
      bench.tapped.add(this);
      bench.tap(this.context, this, bench.gainStage);
    }
    return result;
  };

  /** The browser user's page hands its remote stream here. */
  bench.tapStream = (stream) => {
    if (bench.tapped.has(stream)) return;
    bench.tapped.add(stream);
    const context = new AudioContext({ sampleRate: 48000 });
    context.resume().catch(() => undefined);
    bench.tapContexts.push(context);
    bench.tap(context, context.createMediaStreamSource(stream));
  };
  bench.tapContexts = [];

  /** Ends every tap and the audio contexts made for them: what is measured next is the page's own. */
  bench.stopProbes = () => {
    bench.tapRemotePlayers = false;
    for (const reader of bench.taps) {
      reader.onaudioprocess = null;
      reader.disconnect();
    }
    for (const context of bench.tapContexts) context.close().catch(() => undefined);
    return bench.taps.length + bench.tapContexts.length;
  };

  // Where the desktop's time goes: the onsets in the audio messages the page writes to the
  // shell's sockets and reads from them (10 ms of S16 each; video messages are far larger).
  const onsetIn = (list) => {
    let armed = false;
    let quietSince = now();
    return (data) => {
      if (!bench.tapRemotePlayers) return;
      const bytes = data instanceof ArrayBuffer ? data : ArrayBuffer.isView(data) ? data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength) : null;
      if (!bytes || bytes.byteLength > 8192) return;
      const samples = new Int16Array(bytes, 0, bytes.byteLength >> 1);
      let peak = 0;
      for (let i = 0; i < samples.length; i += 1) peak = Math.max(peak, Math.abs(samples[i]) / 32768);
      const at = now();
      if (armed && peak > LOUD) {
        list.push(at);
        armed = false;
        quietSince = 0;
      } else if (!armed) {
        if (peak > QUIET) quietSince = 0;
        else if (quietSince === 0) quietSince = at;
        else if (at - quietSince > REARM_MS) armed = true;
      }
    };
  };
  bench.written = [];
  bench.read = [];
  const written = onsetIn(bench.written);
  const read = onsetIn(bench.read);
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    written(data);
    return send.call(this, data);
  };
  const onmessage = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
  Object.defineProperty(WebSocket.prototype, 'onmessage', {
    configurable: true,
    get() {
      return onmessage.get.call(this);
    },
    set(handler) {
      onmessage.set.call(this, handler && ((event) => (read(event.data), handler.call(this, event))));
    },
  });

  // Which road the desktop's camera frames take: WebCodecs copies, by pixel format (none where
  // the page reads them through a canvas or encodes them).
  bench.frameCopies = {};
  if (typeof VideoFrame === 'function') {
    const copyTo = VideoFrame.prototype.copyTo;
    VideoFrame.prototype.copyTo = function (...args) {
      bench.frameCopies[this.format] = (bench.frameCopies[this.format] ?? 0) + 1;
      return copyTo.apply(this, args);
    };
  }
  // The sizes the page encodes at and decodes (the last configuration, the last decoded frame).
  bench.videoSizes = {};
  if (typeof VideoEncoder === 'function') {
    const configure = VideoEncoder.prototype.configure;
    VideoEncoder.prototype.configure = function (config) {
      bench.videoSizes.encoder = `${config.width}x${config.height} at ${config.framerate} fps, ${config.bitrate} bit/s`;
      return configure.call(this, config);
    };
  }
  if (typeof VideoDecoder === 'function') {
    const Decoder = window.VideoDecoder;
    window.VideoDecoder = function (init) {
      const output = init.output;
      return new Decoder({ ...init, output: (frame) => ((bench.videoSizes.decoded = `${frame.displayWidth}x${frame.displayHeight} ${frame.format}`), output(frame)) });
    };
    window.VideoDecoder.prototype = Decoder.prototype;
    window.VideoDecoder.isConfigSupported = Decoder.isConfigSupported?.bind(Decoder);
  }
  // How often the page points a media element at a stream (each time starts its player again).
  const srcObject = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'srcObject');
  if (srcObject?.set) {
    Object.defineProperty(HTMLMediaElement.prototype, 'srcObject', {
      configurable: true,
      get() {
        return srcObject.get.call(this);
      },
      set(value) {
        const key = value ? (value === srcObject.get.call(this) ? 'srcObject again' : 'srcObject') : 'srcObject cleared';
        bench.frameCopies[key] = (bench.frameCopies[key] ?? 0) + 1;
        srcObject.set.call(this, value);
      },
    });
  }
  // Frames the page encoded for the shell and remote frames it decoded, where it does so.
  for (const [name, method] of [['VideoEncoder', 'encode'], ['VideoDecoder', 'decode']]) {
    const Codec = window[name];
    if (typeof Codec !== 'function') continue;
    const plain = Codec.prototype[method];
    Codec.prototype[method] = function (...args) {
      bench.frameCopies[`${method}d`] = (bench.frameCopies[`${method}d`] ?? 0) + 1;
      return plain.apply(this, args);
    };
  }

  // Which processors the page made, by kind and size, and the time each capture script's
  // block reached the page (the bridge's own reader among them).
  bench.processors = [];
  const createScriptProcessor = BaseAudioContext.prototype.createScriptProcessor;
  BaseAudioContext.prototype.createScriptProcessor = function (size, ...rest) {
    const node = createScriptProcessor.call(this, size, ...rest);
    bench.processors.push(`script ${size}${this === bench.context ? ' (bench)' : ''}`);
    return node;
  };
  const Worklet = window.AudioWorkletNode;
  if (Worklet) {
    window.AudioWorkletNode = function (context, name, options) {
      bench.processors.push(`worklet ${name}`);
      return new Worklet(context, name, options);
    };
    window.AudioWorkletNode.prototype = Worklet.prototype;
  }

  bench.clock = now;
})();
