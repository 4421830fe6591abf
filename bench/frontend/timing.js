"use strict";
// Round-trip timing for pages that are not cross-origin isolated, where performance.now() moves
// in steps of a millisecond. Each call starts right on a step; after its answer the page counts
// loop turns until the next step, and the turns that one whole step took just before the call
// turn that remainder into time. The error is a few loop turns, well under a microsecond.

// Spins until performance.now() leaves `from`; returns the new reading and the turns it took.
function nextStep(from) {
  let now = performance.now();
  let turns = 0;
  while (now === from) {
    now = performance.now();
    turns++;
  }
  return [now, turns];
}

// Milliseconds from the start of `call()` until the promise it returns settles.
async function timeCall(call) {
  let start, step, turns;
  for (;;) {
    const [boundary] = nextStep(performance.now());
    [start, turns] = nextStep(boundary);
    step = start - boundary;
    // A step that looks longer than the clock's own was interrupted: count another.
    if (turns > 0 && step <= (timeCall.step ?? step)) break;
  }
  timeCall.step = Math.min(timeCall.step ?? step, step);
  await call();
  const answered = performance.now();
  const [after, rest] = nextStep(answered);
  return after - start - (rest / turns) * step;
}

// The p-th percentile (0 to 100) of a list of numbers, by nearest rank.
function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}
