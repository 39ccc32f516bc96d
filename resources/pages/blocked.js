// Shows the blocked host, taken from the "target" word of the page's query, as text.
function blocked_load() {
  var address = String(window.location.href).split("#")[0];
  var at = address.indexOf("?");
  if (at < 0) return;
  var words = address.substring(at + 1).split("&");
  for (var i = 0; i < words.length; ++i) {
    if (words[i].indexOf("target=") !== 0) continue;
    var target = document.getElementById("zuvtarget");
    while (target.firstChild) target.removeChild(target.firstChild);
    target.appendChild(document.createTextNode(words[i].substring(7)));
    return;
  }
}
