// Inserts a fragment of markup at the caret, a function of the fragment
// (the program calls it with one). A selected range (text or a picture) is
// deleted first and the fragment goes in at the caret that is left. A
// document that has never had a caret gets one at the end of its body.
(function (html) {
    var s = window.getSelection();
    if (s.rangeCount === 0 && document.body) {
        var r = document.createRange();
        r.selectNodeContents(document.body);
        r.collapse(false);
        s.addRange(r);
    }
    if (s.type === 'Range')
        document.execCommand('delete', false, null);
    document.execCommand('insertHTML', false, html);
})
