// Keeps the desktop strip (the paragraph window) and the video captions in
// step with an article view. The article view calls:
//   ParagraphLink.sentenceChanged(sentence, translation, mode)
//       whenever the current sentence changes (and when the mode changes);
//       mode is 'dictation', 'fillword' or anything else for plain listening.
//       For 'fillword' the sentence is given with its blanks already in place
//       (runs of underscores).
//   ParagraphLink.attachDesktopButton(button)
//       makes a button show and hide the strip; its "on" class follows.
//   ParagraphLink.desktopControl()
//       the strip's own close button ends here (media.desktopControl may
//       simply call it).
// Texts go through WebApi.setParagaraph with quotes written the way the
// native side and the strip expect them: ' as ======, " as ;;;;;;.
var ParagraphLink = (function () {
    'use strict';

    var desktopOn = false;
    var buttons = [];

    function bridge() { return window.WebApi; }

    function encodeQuotes(text) {
        return String(text === undefined || text === null ? '' : text)
            .replace(/'/g, '======').replace(/"/g, ';;;;;;');
    }

    function send(type, text) {
        if (bridge())
            bridge().setParagaraph(type, encodeQuotes(text));
    }

    function refreshButtons() {
        for (var i = 0; i < buttons.length; ++i) {
            var b = buttons[i];
            b.className = (b.className.replace(/(^|\s)on(\s|$)/g, ' ').trim() +
                           (desktopOn ? ' on' : '')).trim();
        }
    }

    function setDesktop(on) {
        desktopOn = !!on;
        if (bridge())
            bridge().setDesktopState(desktopOn ? 'desktopOn' : 'desktopOff');
        refreshButtons();
    }

    return {
        sentenceChanged: function (sentence, translation, mode) {
            if (mode === 'fillword') {
                send('fillword', sentence);
            } else if (mode === 'dictation') {
                send('dictation', sentence);
                send('dictTrans', translation);
            } else {
                send('sentence', sentence);
                send('trans', translation);
            }
        },
        attachDesktopButton: function (button) {
            buttons.push(button);
            button.addEventListener('click', function () { setDesktop(!desktopOn); }, false);
            refreshButtons();
        },
        setDesktop: setDesktop,
        desktopControl: function () { setDesktop(false); },
        isDesktopOn: function () { return desktopOn; },
        encodeQuotes: encodeQuotes
    };
})();
