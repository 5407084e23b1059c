// The article view: an article's sentences with the player controls and the
// three listening modes (read along, dictation, fill-word). Shared by the
// start page and the offline pages.
//
//   ArticleView.init(rootElement, { onBack: fn, onNext: fn, onPrevious: fn,
//                                   backLabel: text, actions: [element...] })
//     backLabel names where the back button leads (default "← Chaînes");
//     actions are the page's own buttons, moved to the end of the view's bar.
//   ArticleView.open(article, src, type)   // type "online" or "local"
//   ArticleView.close()
//   ArticleView.setPreferences(translationState, explainState, explainTipState)
//
// article: { uuid, title, title_zh, level, media_type ("audio"/"video"),
//   play_media_type, duration_ms, start_times: [ms...],
//   sentences: [{ fr, zh, start }...], words: [{ word, primary, middle, senior }...] }
//
// The native side drives the view through the global objects `media` and
// `article` defined here; every player action goes through window.WebApi.
// Plain ES5: the page engine is old.
(function () {
    'use strict';

    var root = null;
    var hooks = {};
    var state = {
        article: null,
        current: 0,
        playing: false,
        percent: 0,
        mode: 'read',
        repeat: '',
        translation: 'on',
        explain: 'close',
        explainTip: 'highlight',
        dictationIndex: 0,
        dictationHeard: 0,
        fillIndex: 0,
        fillStopped: false,
        volume: null,
        shownTranslations: {}
    };

    function api() {
        return window.WebApi || null;
    }
    function call(name) {
        var a = api();
        if (!a || typeof a[name] !== 'function') return undefined;
        return a[name].apply(a, Array.prototype.slice.call(arguments, 1));
    }
    function $(id) { return document.getElementById(id); }
    function el(tag, cls, text) {
        var e = document.createElement(tag);
        if (cls) e.className = cls;
        if (text !== undefined && text !== null) e.textContent = text;
        return e;
    }
    function num(v) {
        var n = parseInt(v, 10);
        return isNaN(n) ? 0 : n;
    }
    function sentences() {
        return state.article ? state.article.sentences : [];
    }
    function startOf(i) {
        var s = sentences()[i];
        return s ? s.start : 0;
    }
    function clock(ms) {
        var s = Math.max(0, Math.floor(ms / 1000));
        var m = Math.floor(s / 60);
        s = s % 60;
        return m + ':' + (s < 10 ? '0' : '') + s;
    }

    // ---- building the view ----

    function build() {
        root.innerHTML =
            '<div class="bar"><button id="avBack">← Chaînes</button><h1 id="avTitle"></h1>' +
            '<span id="avLevel"></span></div>' +
            '<div id="player">' +
            '  <div id="videoBox" class="hidden"><div class="hint">vidéo</div></div>' +
            '  <div class="controls">' +
            '    <button id="avPrev" title="Phrase précédente (←)">◀◀</button>' +
            '    <button id="avPlay" title="Lecture / pause">▶</button>' +
            '    <button id="avNext" title="Phrase suivante (→)">▶▶</button>' +
            '    <div id="progress" title="Aller à"><div id="progressFill"></div></div>' +
            '    <span id="time">0:00 / 0:00</span>' +
            '    <span class="volLabel">Volume</span><input id="avVolume" type="range" min="0" max="100" value="100">' +
            '    <button id="avFull" class="hidden" title="Plein écran">Plein écran</button>' +
            '    <button id="avDesktop" title="Phrase sur le bureau">Bureau</button>' +
            '    <span id="loading"></span>' +
            '  </div>' +
            '  <div class="modes">' +
            '    <button id="modeRead" data-mode="read">Lecture</button>' +
            '    <button id="modeDictation" data-mode="dictation">Dictée</button>' +
            '    <button id="modeFillword" data-mode="fillword">Mots à compléter</button>' +
            '    <label for="avRepeat">Répétition</label>' +
            '    <select id="avRepeat">' +
            '      <option value="">Une fois</option>' +
            '      <option value="repeatSen">Boucler la phrase</option>' +
            '      <option value="repeated">Boucler l\'article</option>' +
            '      <option value="repeat">Enchaîner l\'article suivant</option>' +
            '    </select>' +
            '  </div>' +
            '  <div id="glossary" class="hidden"></div>' +
            '</div>' +
            '<div id="practice" class="hidden"></div>' +
            '<div id="sentences"></div>';

        if (hooks.backLabel) $('avBack').textContent = hooks.backLabel;
        $('avBack').onclick = function () { if (hooks.onBack) hooks.onBack(); };
        var bar = root.querySelector('.bar');
        var actions = hooks.actions || [];
        for (var a = 0; a < actions.length; a++) bar.appendChild(actions[a]);
        $('avPlay').onclick = function () {
            if (state.playing) media.pause(); else media.play();
        };
        $('avPrev').onclick = function () { media.previousSentence(); };
        $('avNext').onclick = function () { media.nextSentence(); };
        $('progress').onclick = function (ev) {
            var r = this.getBoundingClientRect();
            var p = Math.floor((ev.clientX - r.left) / r.width * 100);
            p = Math.max(0, Math.min(99, p));
            call('setLoadPositionState', 'true');
            call('loadPosition', p);
        };
        $('avVolume').onchange = function () {
            state.volume = num(this.value);
            call('setVolume', state.volume);
        };
        $('avFull').onclick = function () { call('setVideoFullscreen', 'true'); };
        if (window.ParagraphLink) ParagraphLink.attachDesktopButton($('avDesktop'));
        var modeButtons = ['modeRead', 'modeDictation', 'modeFillword'];
        for (var i = 0; i < modeButtons.length; i++) {
            $(modeButtons[i]).onclick = function () { setMode(this.getAttribute('data-mode')); };
        }
        $('avRepeat').onchange = function () { setRepeat(this.value, true); };
    }

    function escapeHtml(s) {
        return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
            .replace(/"/g, '&quot;');
    }

    function explanationOf(w) {
        if (state.explain === 'close') return '';
        return w[state.explain] || w.primary || '';
    }

    // A letter of a French word (accented letters, œ, æ and ç included);
    // anything else (spaces, punctuation, apostrophes, hyphens) parts words.
    var FRENCH_LETTER = /[0-9A-Za-z\u00C0-\u00D6\u00D8-\u00F6\u00F8-\u024F]/;

    // For matching only: lower case, one apostrophe. Keeps every offset.
    function matchForm(text) {
        var lower = String(text).toLowerCase();
        if (lower.length !== String(text).length) lower = String(text);
        return lower.replace(/[\u2019\u2018]/g, "'");
    }

    function isLetter(ch) {
        return !!ch && FRENCH_LETTER.test(ch);
    }

    // Where needle first stands as whole words in text (from offset on), or -1.
    function wholeWordAt(text, needle, from) {
        if (!needle) return -1;
        var at = text.indexOf(needle, from);
        while (at >= 0) {
            if (!isLetter(text.charAt(at - 1)) && !isLetter(text.charAt(at + needle.length))) return at;
            at = text.indexOf(needle, at + 1);
        }
        return -1;
    }

    // French text with the glossary words marked per the explanation setting:
    // the first whole-word occurrence of each, found in the plain text (never
    // inside a longer word, nor in a note added for another word).
    function frenchHtml(text) {
        text = String(text);
        var words = (state.article && state.article.words) || [];
        if (state.explain === 'close') return escapeHtml(text);
        var plain = matchForm(text);
        var marks = [];
        for (var i = 0; i < words.length; i++) {
            var needle = matchForm(words[i].word || '');
            var at = wholeWordAt(plain, needle, 0);
            while (at >= 0 && overlaps(marks, at, at + needle.length))
                at = wholeWordAt(plain, needle, at + 1);
            if (at >= 0) marks.push({ start: at, end: at + needle.length, word: words[i] });
        }
        marks.sort(function (a, b) { return a.start - b.start; });
        var html = '';
        var done = 0;
        for (var m = 0; m < marks.length; m++) {
            var note = escapeHtml(explanationOf(marks[m].word));
            html += escapeHtml(text.substring(done, marks[m].start)) +
                '<span class="word" title="' + note + '">' + escapeHtml(text.substring(marks[m].start, marks[m].end)) +
                (state.explainTip === 'explain' ? '<span class="explain">(' + note + ')</span>' : '') + '</span>';
            done = marks[m].end;
        }
        return html + escapeHtml(text.substring(done));
    }

    function overlaps(marks, start, end) {
        for (var i = 0; i < marks.length; i++)
            if (start < marks[i].end && marks[i].start < end) return true;
        return false;
    }

    function renderSentences() {
        var list = $('sentences');
        list.innerHTML = '';
        var items = sentences();
        function makeNode(s, index) {
            var node = el('div', 'sentence');
            node.id = 'sentence-' + index;
            if (state.translation === 'tap' && s.zh) {
                var t = el('button', 'trToggle', '译');
                t.title = 'Traduction';
                t.onclick = function (ev) {
                    ev.stopPropagation();
                    state.shownTranslations[index] = !state.shownTranslations[index];
                    renderSentences();
                    showCurrent(false);
                };
                node.appendChild(t);
            }
            var fr = el('div', 'fr');
            if (state.mode === 'fillword' && index === state.fillIndex) fr.innerHTML = blankedHtml(s.fr, index);
            else fr.innerHTML = frenchHtml(s.fr);
            node.appendChild(fr);
            var showZh = s.zh && (state.translation === 'on' ||
                (state.translation === 'tap' && state.shownTranslations[index]));
            if (showZh) node.appendChild(el('div', 'tr', s.zh));
            node.onclick = function (ev) {
                if (ev.target && ev.target.tagName === 'INPUT') return;
                playSentence(index);
            };
            return node;
        }
        // A long article fills in slices, so the page answers at once; the
        // highlight and the blanks are put back once every sentence is there.
        if (window.Hark && Hark.renderList) {
            Hark.renderList(list, items, makeNode, function () {
                if (state.mode === 'fillword') wireBlanks();
                showCurrent();
            });
        } else {
            for (var i = 0; i < items.length; i++) list.appendChild(makeNode(items[i], i));
        }
        var glossary = $('glossary');
        var words = (state.article && state.article.words) || [];
        if (state.explain === 'close' || !words.length) {
            glossary.className = 'hidden';
        } else {
            glossary.className = '';
            glossary.innerHTML = '';
            for (var j = 0; j < words.length; j++) {
                var item = el('span');
                item.innerHTML = '<b>' + escapeHtml(words[j].word) + '</b> : ' +
                    escapeHtml(explanationOf(words[j])) + (j + 1 < words.length ? ' · ' : '');
                glossary.appendChild(item);
            }
        }
        if (state.mode === 'fillword') wireBlanks();
    }

    function showCurrent(scroll) {
        var nodes = root.querySelectorAll('.sentence');
        for (var i = 0; i < nodes.length; i++) nodes[i].className = nodes[i].className.replace(' current', '');
        var node = $('sentence-' + state.current);
        if (!node) return;
        node.className += ' current';
        if (scroll === false) return;
        var list = $('sentences');
        var lr = list.getBoundingClientRect();
        var nr = node.getBoundingClientRect();
        if (nr.top < lr.top || nr.bottom > lr.bottom)
            list.scrollTop = Math.max(0, list.scrollTop + nr.top - lr.top - lr.height / 3);
    }

    function setCurrent(index, scroll) {
        state.current = index;
        showCurrent(scroll);
        sendToStrip();
    }

    // The desktop strip and the video captions follow the current sentence;
    // what a practice mode hides stays hidden there too.
    function sendToStrip() {
        var s = sentences()[state.current];
        if (!window.ParagraphLink || !s) return;
        var text = s.fr;
        if (state.mode === 'dictation') {
            text = 'Dictée — phrase ' + (state.current + 1) + ' / ' + sentences().length;
        } else if (state.mode === 'fillword') {
            var words = s.fr.split(/\s+/);
            var picks = blanksOf(s.fr);
            for (var i = 0; i < picks.length; i++)
                words[picks[i].at] = words[picks[i].at].replace(picks[i].word, '____');
            text = words.join(' ');
        }
        ParagraphLink.sentenceChanged(text, s.zh || '', state.mode);
    }

    function updatePlayButton() {
        if (!root) return;
        $('avPlay').textContent = state.playing ? '❚❚' : '▶';
    }

    function updateTime() {
        var total = state.article ? state.article.duration_ms : 0;
        $('progressFill').style.width = state.percent + '%';
        $('time').textContent = clock(total * state.percent / 100) + ' / ' + clock(total);
    }

    // ---- listening modes ----

    function playSentence(index) {
        var n = sentences().length;
        if (index < 0 || index >= n) return;
        if (state.mode === 'dictation') {
            call('setDictationIndex', index);
            article.initDictation(index);
            call('play');
        } else if (state.mode === 'fillword') {
            call('setFillwordIndex', index);
            article.initIndex(index, 'fillword');
            call('play');
        } else {
            // A sentence start is in milliseconds: say so for this one call.
            call('setClickState', 'true');
            call('play', startOf(index));
            call('setClickState', 'false');
            setCurrent(index);
        }
    }

    // rendered: the sentences were just drawn for this mode (opening an article).
    function setMode(mode, rendered) {
        state.mode = mode;
        root.className = 'mode-' + mode;
        var ids = { read: 'modeRead', dictation: 'modeDictation', fillword: 'modeFillword' };
        for (var k in ids) $(ids[k]).className = k === mode ? 'active' : '';
        call('setState', 'mode', mode);
        if (mode === 'dictation') article.initDictation(state.current < 0 ? 0 : state.current);
        else if (mode === 'fillword') article.initIndex(state.current < 0 ? 0 : state.current, 'fillword');
        else {
            $('practice').className = 'hidden';
            if (rendered) return;
            renderSentences();
            showCurrent();
        }
    }

    function setRepeat(value, save) {
        state.repeat = value;
        $('avRepeat').value = value;
        call('setState', 'repeat', value);
        if (save) call('saveData', 'repeatState', value);
    }

    function normalise(text) {
        return String(text).toLowerCase().replace(/[’‘`]/g, "'")
            .replace(/[.,;:!?«»"()\u2026-]/g, ' ').replace(/\s+/g, ' ').replace(/^ | $/g, '');
    }

    // Word by word: what the learner got right, wrong, or left out.
    function compareWords(typed, answer) {
        var a = normalise(answer).split(' ');
        var t = normalise(typed).split(' ');
        var out = [];
        var right = 0;
        for (var i = 0; i < a.length; i++) {
            if (t[i] === a[i]) {
                out.push('<span class="ok">' + escapeHtml(a[i]) + '</span>');
                right++;
            } else if (t[i]) {
                out.push('<span class="bad">' + escapeHtml(t[i]) + '</span> <span class="missing">' +
                    escapeHtml(a[i]) + '</span>');
            } else {
                out.push('<span class="missing">[' + escapeHtml(a[i]) + ']</span>');
            }
        }
        return { html: out.join(' '), right: right, total: a.length };
    }

    function renderDictation() {
        var p = $('practice');
        var s = sentences()[state.dictationIndex];
        if (!s) { p.className = 'hidden'; return; }
        p.className = '';
        p.innerHTML = '<div class="title">Dictée — phrase ' + (state.dictationIndex + 1) + ' / ' +
            sentences().length + ' <span id="dictHeard"></span></div>' +
            '<input id="dictationInput" type="text" placeholder="Écrivez la phrase entendue…">' +
            '<button id="dictCheck">Vérifier</button> <button id="dictAgain">Réécouter</button> ' +
            '<button id="dictNext">Phrase suivante</button><div class="feedback" id="dictFeedback"></div>';
        updateHeard();
        $('dictCheck').onclick = function () {
            var r = compareWords($('dictationInput').value, s.fr);
            $('dictFeedback').innerHTML = r.html + ' — ' + r.right + ' / ' + r.total +
                (r.right === r.total ? ' ✔ Bravo !' : '');
            // Once checked, the sentence may be read.
            var node = $('sentence-' + state.dictationIndex);
            if (node) node.className += ' revealed';
        };
        $('dictationInput').onkeydown = function (ev) {
            if (ev.keyCode === 13) $('dictCheck').onclick();
        };
        $('dictAgain').onclick = function () { playSentence(state.dictationIndex); };
        $('dictNext').onclick = function () { playSentence(state.dictationIndex + 1); };
    }

    function updateHeard() {
        var h = $('dictHeard');
        if (!h) return;
        h.textContent = state.dictationHeard > 0 ? '· écoute ' + state.dictationHeard + ' terminée'
            : (state.playing ? '· écoutez' : '· à vous d\'écrire');
    }

    // The longest words (four letters or more) of a sentence, at most two.
    function blanksOf(text) {
        var words = text.split(/\s+/);
        var picks = [];
        for (var i = 0; i < words.length; i++) {
            var clean = words[i].replace(/^[^\wÀ-ÿ]+|[^\wÀ-ÿ]+$/g, '');
            if (clean.length >= 4) picks.push({ at: i, word: clean });
        }
        picks.sort(function (a, b) { return b.word.length - a.word.length || a.at - b.at; });
        picks = picks.slice(0, 2);
        picks.sort(function (a, b) { return a.at - b.at; });
        return picks;
    }

    function blankedHtml(text, index) {
        var words = text.split(/\s+/);
        var picks = blanksOf(text);
        for (var i = 0; i < picks.length; i++) {
            var w = words[picks[i].at];
            words[picks[i].at] = escapeHtml(w.replace(picks[i].word, '\u0001')).replace('\u0001',
                '<input type="text" class="blank" data-answer="' + escapeHtml(picks[i].word) + '">');
        }
        for (var j = 0; j < words.length; j++) {
            if (words[j].indexOf('<input') < 0) words[j] = escapeHtml(words[j]);
        }
        return words.join(' ');
    }

    function wireBlanks() {
        var inputs = root.querySelectorAll('.blank');
        for (var i = 0; i < inputs.length; i++) {
            inputs[i].onkeydown = function (ev) { if (ev.keyCode === 13) checkFillword(); };
        }
    }

    function renderFillword() {
        var p = $('practice');
        var s = sentences()[state.fillIndex];
        if (!s) {
            p.className = '';
            p.innerHTML = '<div class="title">Mots à compléter — terminé</div>';
            return;
        }
        p.className = '';
        p.innerHTML = '<div class="title">Mots à compléter — phrase ' + (state.fillIndex + 1) + ' / ' +
            sentences().length + '</div><div id="fillHint"></div>' +
            '<button id="fillCheck">Vérifier</button> <button id="fillAgain">Réécouter</button>' +
            '<div class="feedback" id="fillFeedback"></div>';
        $('fillHint').textContent = state.fillStopped
            ? 'Complétez les mots manquants de la phrase surlignée.'
            : 'Écoutez la phrase, la lecture s\'arrêtera à la fin.';
        $('fillCheck').onclick = checkFillword;
        $('fillAgain').onclick = function () { playSentence(state.fillIndex); };
    }

    function checkFillword() {
        var inputs = root.querySelectorAll('.blank');
        var all = inputs.length > 0;
        for (var i = 0; i < inputs.length; i++) {
            var ok = normalise(inputs[i].value) === normalise(inputs[i].getAttribute('data-answer'));
            inputs[i].className = ok ? 'blank' : 'blank bad';
            if (!ok) all = false;
        }
        if (!inputs.length) all = true;
        $('fillFeedback').innerHTML = all ? '<span class="ok">✔ Correct</span>'
            : '<span class="missing">Pas encore : corrigez les mots en rouge.</span>';
        if (all) {
            state.fillStopped = false;
            call('fillwordSuccessAction');
        }
    }

    // ---- what the native side calls ----

    window.media = {
        play: function () {
            state.playing = true;
            updatePlayButton();
            updateHeard();
            if (arguments.length > 0) call('play', num(arguments[0]));
            else call('play');
        },
        pause: function () {
            state.playing = false;
            updatePlayButton();
            updateHeard();
            call('pause');
        },
        next: function () { if (hooks.onNext) hooks.onNext(); },
        pre: function () { if (hooks.onPrevious) hooks.onPrevious(); },
        highlight: function (index) {
            if (state.mode !== 'read') return;
            setCurrent(num(index));
        },
        setPlaying: function (percent) {
            state.percent = Math.max(0, Math.min(100, num(percent)));
            updateTime();
        },
        loadingStart: function () { $('loading').textContent = 'chargement…'; },
        loadingEnd: function () { $('loading').textContent = ''; },
        bufferingStart: function () { $('loading').textContent = 'mise en mémoire…'; },
        bufferingEnd: function () { $('loading').textContent = ''; },
        playEnd: function () {
            state.playing = false;
            state.percent = 100;
            updateTime();
            updatePlayButton();
        },
        setFillwordState: function () {
            state.fillStopped = true;
            state.playing = false;
            updatePlayButton();
            renderFillword();
            var first = root.querySelector('.blank');
            if (first) first.focus();
        },
        updatePlayState: function () {
            state.playing = true;
            updatePlayButton();
        },
        nextSentence: function () { playSentence(Math.max(0, state.current) + 1); },
        previousSentence: function () { playSentence(Math.max(0, state.current - 1)); },
        showVideoFrame: function () {
            var box = $('videoBox');
            if (!box || box.className === 'hidden') return '';
            var r = box.getBoundingClientRect();
            return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)].join(',');
        },
        hideVideoFrame: function () {
            $('videoBox').className = 'hidden';
            $('avFull').className = 'hidden';
        },
        translateControl: function () {
            var order = ['on', 'tap', 'off'];
            state.translation = order[(order.indexOf(state.translation) + 1) % order.length];
            call('setTranslationState', state.translation);
            renderSentences();
            showCurrent(false);
        },
        repeatControl: function () {
            var order = ['', 'repeatSen', 'repeated', 'repeat'];
            setRepeat(order[(order.indexOf(state.repeat) + 1) % order.length], true);
        },
        modeControl: function () {
            var order = ['read', 'dictation', 'fillword'];
            setMode(order[(order.indexOf(state.mode) + 1) % order.length]);
        },
        desktopControl: function () { if (window.ParagraphLink) ParagraphLink.desktopControl(); }
    };

    window.article = {
        setPlayTimes: function (index, count) {
            state.dictationIndex = num(index);
            state.dictationHeard = num(count);
            setCurrent(state.dictationIndex);
            if ($('dictHeard')) updateHeard(); else renderDictation();
        },
        initDictation: function (index) {
            state.dictationIndex = Math.max(0, num(index));
            state.dictationHeard = 0;
            if (state.mode !== 'dictation') return;
            setCurrent(state.dictationIndex);
            renderDictation();
        },
        initIndex: function (index) {
            state.fillIndex = num(index);
            if (state.mode !== 'fillword') return;
            state.fillStopped = false;
            setCurrent(state.fillIndex);
            renderSentences();
            showCurrent();
            renderFillword();
        },
        setHideDisplayTipIndex: function () {},
        paragraphFillwordSuccess: function () { checkFillword(); }
    };

    window.ArticleView = {
        init: function (element, options) {
            root = element;
            hooks = options || {};
            build();
        },
        setPreferences: function (translation, explain, explainTip) {
            state.translation = translation || 'on';
            state.explain = explain || 'close';
            state.explainTip = explainTip || 'highlight';
            if (state.article) {
                renderSentences();
                showCurrent(false);
            }
        },
        setVolume: function (volume) {
            var v = num(volume);
            // An empty data page relays 0: that is no stored volume, not silence.
            if (v <= 0) return;
            state.volume = v;
            if (root) $('avVolume').value = v;
        },
        setRepeatState: function (value) {
            state.repeat = value || '';
            if (root) $('avRepeat').value = state.repeat;
        },
        open: function (data, src, type) {
            state.article = data;
            state.current = 0;
            state.percent = 0;
            state.playing = false;
            state.shownTranslations = {};
            state.dictationIndex = 0;
            state.dictationHeard = 0;
            state.fillIndex = 0;
            state.fillStopped = false;
            root.className = 'mode-' + state.mode;
            $('avTitle').textContent = data.title + (data.title_zh ? '  ' + data.title_zh : '');
            $('avLevel').textContent = data.level || '';
            var video = data.media_type === 'video' || data.play_media_type === '4';
            $('videoBox').className = video ? '' : 'hidden';
            $('avFull').className = video ? '' : 'hidden';
            renderSentences();
            showCurrent();
            updateTime();
            updatePlayButton();
            var hasTranslation = false;
            for (var i = 0; i < data.sentences.length; i++) if (data.sentences[i].zh) hasTranslation = true;
            call('saveData', 'hasTranslation', hasTranslation ? 'true' : 'false');
            var starts = [];
            for (var j = 0; j < data.sentences.length; j++) starts.push(data.sentences[j].start);
            call('initPlay', src, type, starts, data.play_media_type || '');
            call('setState', 'repeat', state.repeat);
            setMode(state.mode, true);
            if (state.volume !== null) call('setVolume', state.volume);
        },
        close: function () {
            call('cancelPlay');
            call('resetMedia');
            state.article = null;
            root.className = 'hidden';
        },
        state: state
    };
})();
