// Lays out a little text of the kinds documents hold (Chinese, Latin, bold,
// italic, digits, punctuation) and takes it out again: the page's document
// is the empty one before and after. Run once on a page made ahead, so that
// the first document written to it is laid out sooner.
(function() {
    var d = document.createElement('div');
    d.innerHTML = '<p>资料系统 <b>粗体</b> <i>斜体</i> <u>下划线</u> <font color="#ff0000">彩色</font> '
        + 'The quick brown fox 12345 “引号”，。</p><table border=1><tr><td>表格</td></tr></table>';
    document.body.appendChild(d);
    d.getBoundingClientRect();
    d.remove();
})();
