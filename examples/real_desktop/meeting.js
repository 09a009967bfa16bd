// A stand-in meeting: participant tiles a screen reader lists as menu items,
// a speaking ring that moves from tile to tile, a tone to the speakers and the
// microphone held open, as a call in a browser does.
//
// Query parameters: names=Alice,Bob (the participants), switch=4 (seconds
// each one speaks), end=30 (seconds until the call ends by itself; 0 never),
// title=... (the tab title; it must keep saying "Google Meet"), tone=440 (the
// frequency played, in Hz).
"use strict";

const params = new URLSearchParams(location.search);
const names = (params.get("names") || "Alice,Bob,Carol,Dave")
  .split(",").map((n) => n.trim()).filter((n) => n.length > 0);
const switchSeconds = Number(params.get("switch") || 4);
const endSeconds = Number(params.get("end") || 0);
const toneHz = Number(params.get("tone") || 440);
if (params.get("title")) document.title = params.get("title");

const state = document.getElementById("state");
const grid = document.getElementById("tiles");
grid.style.setProperty("--columns", String(Math.ceil(Math.sqrt(names.length))));

const tiles = names.map((name) => {
  const tile = document.createElement("div");
  tile.className = "tile";
  // The accessible name is exactly the participant's name; the visible
  // text inside is presentational for a menu item.
  tile.setAttribute("role", "menuitem");
  tile.setAttribute("aria-label", name);
  tile.textContent = name;
  grid.appendChild(tile);
  return tile;
});

let speaker = -1;
function nextSpeaker() {
  if (speaker >= 0) tiles[speaker].classList.remove("speaking");
  speaker = (speaker + 1) % tiles.length;
  tiles[speaker].classList.add("speaking");
}

let audio = null;
let microphone = null;

async function join() {
  // The tone stands for the others' voices: what the machine plays.
  audio = new AudioContext();
  const tone = audio.createOscillator();
  const gain = audio.createGain();
  tone.frequency.value = toneHz;
  gain.gain.value = 0.2;
  tone.connect(gain).connect(audio.destination);
  tone.start();
  await audio.resume();

  // Held open for the whole call, as a call keeps the microphone.
  try {
    microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
    state.textContent = "In the call: microphone on";
  } catch (error) {
    state.textContent = "In the call: no microphone (" + error.name + ")";
  }

  if (tiles.length > 0) {
    nextSpeaker();
    setInterval(nextSpeaker, switchSeconds * 1000);
  }
  if (endSeconds > 0) setTimeout(leave, endSeconds * 1000);
}

// Ending the call: the microphone and the tone stop, the page says so.
function leave() {
  if (microphone) microphone.getTracks().forEach((t) => t.stop());
  if (audio) audio.close();
  location.replace("left.html");
}

join();
