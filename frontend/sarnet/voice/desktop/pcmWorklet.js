// Runs on the audio rendering thread. The capture processor hands each render quantum of
// its input, mixed to mono, to the page; the player plays what the page hands it, after a
// short cushion against the shell's uneven delivery, and drops the oldest audio when it
// falls far behind, so the delay never grows.
const START_S = 0.02;
const MOST_S = 0.2;
const AFTER_DROP_S = 0.06;

class PcmCapture extends AudioWorkletProcessor {
  process(inputs) {
    const input = inputs[0];
    if (input && input.length > 0 && input[0].length > 0) {
      const n = input[0].length;
      const mono = new Float32Array(n);
      for (const channel of input) for (let i = 0; i < n; i += 1) mono[i] += channel[i] / input.length;
      this.port.postMessage(mono, [mono.buffer]);
    }
    return true;
  }
}

class PcmPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = [];
    this.offset = 0;
    this.buffered = 0;
    this.playing = false;
    this.port.onmessage = (event) => {
      if (!(event.data instanceof Float32Array)) return;
      this.queue.push(event.data);
      this.buffered += event.data.length;
      if (this.buffered > MOST_S * sampleRate) this.drop(this.buffered - AFTER_DROP_S * sampleRate);
    };
  }

  drop(count) {
    while (count > 0 && this.queue.length > 0) {
      const head = this.queue[0];
      const left = head.length - this.offset;
      if (left <= count) {
        this.queue.shift();
        this.offset = 0;
        this.buffered -= left;
        count -= left;
      } else {
        this.offset += count;
        this.buffered -= count;
        count = 0;
      }
    }
  }

  process(_inputs, outputs) {
    const output = outputs[0];
    const out = output[0];
    if (!this.playing && this.buffered >= START_S * sampleRate) this.playing = true;
    let written = 0;
    if (this.playing) {
      while (written < out.length && this.queue.length > 0) {
        const head = this.queue[0];
        const take = Math.min(out.length - written, head.length - this.offset);
        out.set(head.subarray(this.offset, this.offset + take), written);
        written += take;
        this.offset += take;
        this.buffered -= take;
        if (this.offset === head.length) {
          this.queue.shift();
          this.offset = 0;
        }
      }
      // Ran dry: wait for a new cushion rather than play every late packet on its own.
      if (written < out.length) this.playing = false;
    }
    out.fill(0, written);
    for (let c = 1; c < output.length; c += 1) output[c].set(out);
    return true;
  }
}

registerProcessor('quorlen-pcm-capture', PcmCapture);
registerProcessor('quorlen-pcm-player', PcmPlayer);
