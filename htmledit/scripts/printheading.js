// Puts a printout's heading (the document's title, then its date) above the
// body, outside it: the body is what the document stores, so the heading is
// never part of it, and it shows on paper only. Called with an empty title
// and date it takes the heading away again.
(function (title, date) {
'use strict';
var id = 'mv-print-heading';
var old = document.getElementById(id);
if (old)
    old.parentNode.removeChild(old);
if ((!title && !date) || !document.body)
    return true;
var heading = document.createElement('header');
heading.id = id;
heading.setAttribute('contenteditable', 'false');
var style = document.createElement('style');
// A document without a doctype lays its body out at least a page high:
// with the heading above it, that would spill an empty second page.
style.textContent = '@media screen { #' + id + ' { display: none; } }\n'
    + '@media print { body { height: max-content !important; } }\n'
    + '#' + id + ' { margin: 8px 8px 16px 8px; border-bottom: 1px solid #888; }\n'
    + '#' + id + ' h1 { font-size: 16pt; margin: 0 0 4px 0; }\n'
    + '#' + id + ' p { font-size: 9pt; margin: 0 0 6px 0; color: #444; }\n';
heading.appendChild(style);
if (title) {
    var h = document.createElement('h1');
    h.textContent = title;
    heading.appendChild(h);
}
if (date) {
    var p = document.createElement('p');
    p.textContent = date;
    heading.appendChild(p);
}
document.documentElement.insertBefore(heading, document.body);
return true;
})
