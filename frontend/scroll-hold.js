// A page scrolled near its end that gets shorter (a list refilled with fewer
// rows) is pulled down by the browser to its new end, and whatever was under
// the pointer moves. A blank room at the foot, just tall enough to keep the
// page where it was, prevents that; it gives itself back as the user scrolls
// up, so no blank room can be scrolled into.

// Made here rather than in the document: it is no part of what the page
// shows, only of how it scrolls. Before the status card, which keeps to the
// window's foot below it.
const room = document.createElement("div");
room.setAttribute("aria-hidden", "true");
document.querySelector(".status-card").before(room);
let roomHeight = 0;
let lastY = window.scrollY;
let contentHeight = measureContent();

function measureContent() {
  return document.documentElement.scrollHeight - roomHeight;
}

function setRoom(height) {
  roomHeight = Math.max(0, Math.ceil(height));
  room.style.height = `${roomHeight}px`;
}

// The room the place last seen needs at the foot of content this tall.
function roomNeeded(content) {
  return Math.max(0, lastY + window.innerHeight - content);
}

function holdPlace() {
  const content = measureContent();
  if (content < contentHeight && roomNeeded(content) > roomHeight) {
    setRoom(roomNeeded(content));
    if (window.scrollY !== lastY) {
      window.scrollTo(window.scrollX, lastY);
    }
  }
  contentHeight = content;
}

function followUser() {
  const content = measureContent();
  if (content < contentHeight) {
    // The browser's own scroll to a shortened page's end, not the user's.
    holdPlace();
    return;
  }
  contentHeight = content;
  lastY = window.scrollY;
  if (roomNeeded(content) < roomHeight) {
    setRoom(roomNeeded(content));
  }
}

// A screen switched to starts from its own content: nothing is held for the
// screen left.
export function releaseRoom() {
  setRoom(0);
  lastY = window.scrollY;
  contentHeight = measureContent();
}

export function initScrollHold() {
  new ResizeObserver(holdPlace).observe(document.body);
  window.addEventListener("scroll", followUser, { passive: true });
  window.addEventListener("resize", releaseRoom);
}
