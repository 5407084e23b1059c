// The offline article page: shows a downloaded article from the offline
// store (content from its archive, sentences from its deciphered sentence
// data), plays its stored medium through the native player ("local"), and
// offers export, deletion and the way back online.
//
// The article view here is small on purpose: OfflineArticle.show() takes the
// article's metadata and sentences, so the shared article view of the start
// page can take its place.
(function () {
    'use strict';

    var query = {};
    location.search.replace(/^\?/, '').split('&').forEach(function (pair) {
        var i = pair.indexOf('=');
        if (i > 0) query[decodeURIComponent(pair.slice(0, i))] = decodeURIComponent(pair.slice(i + 1));
    });
    var articleId = query.articleId || '';
    var channelId = query.channelId || '';
    var zipDir = '';
    var meta = {};
    var playing = false;
    var store = {};

    function api() {
        return window.WebApi || null;
    }
    function $(id) {
        return document.getElementById(id);
    }
    function status(text) {
        $('status').textContent = text || '';
    }
    // For the page's own resources (encoded) and for the player, which
    // takes the path behind "file://" as it stands.
    function fileUrl(path) {
        return 'file://' + path.split('/').map(encodeURIComponent).join('/');
    }
    function mediaAddress(path) {
        return 'file://' + path;
    }
    function mediaPath() {
        return zipDir + '/' + articleId + '.rar';
    }
    function isVideo() {
        return meta.media_type === 'video';
    }

    // Calls from the native side.
    window.setSet = function (fontLevel, theme, translationState, explainState, explainTipState,
                              fontFamily, textAlign) {
        document.body.className = 'theme-' + theme + ' font-' + fontLevel +
            (translationState === 'hide' ? ' no-translation' : '');
        document.body.style.fontFamily = fontFamily;
        document.body.style.textAlign = textAlign === 'left' ? 'left' : 'justify';
    };
    window.setData = function (key, value) { store[key] = value; };
    window.setZipDir = function (folder) { zipDir = folder; };

    window.media = {
        play: function () {
            var a = api();
            if (a) a.play();
        },
        pause: function () {
            var a = api();
            if (a) a.pause();
        },
        next: function () { OfflineArticle.move(1); },
        pre: function () { OfflineArticle.move(-1); },
        nextSentence: function () { OfflineArticle.move(1); },
        previousSentence: function () { OfflineArticle.move(-1); },
        highlight: function (index) { OfflineArticle.highlight(Number(index)); },
        setPlaying: function (percent) {
            document.querySelector('#progress .fill').style.width = Number(percent) + '%';
        },
        updatePlayState: function (state) {
            playing = state === 'play' || state === true;
            $('play').textContent = playing ? 'Pause' : 'Lecture';
        },
        loadingStart: function () { $('state').textContent = 'Chargement…'; },
        loadingEnd: function () { $('state').textContent = ''; },
        bufferingStart: function () { $('state').textContent = 'Mise en mémoire…'; },
        bufferingEnd: function () { $('state').textContent = ''; },
        playEnd: function () { window.media.updatePlayState('pause'); },
        setFillwordState: function () {},
        showVideoFrame: function () {
            var r = $('article').getBoundingClientRect();
            return [Math.round(r.left), Math.round(r.top), Math.round(r.width),
                    Math.round(r.width * 9 / 16)].join(',');
        },
        hideVideoFrame: function () {},
        translateControl: function () {},
        repeatControl: function () {},
        modeControl: function () {},
        desktopControl: function () {}
    };
    window.article = {
        setPlayTimes: function () {},
        initDictation: function () {},
        initIndex: function () {},
        setHideDisplayTipIndex: function () {},
        paragraphFillwordSuccess: function () {}
    };

    window.OfflineArticle = {
        current: -1,
        sentences: [],
        show: function (info, sentences, contentHtml) {
            this.sentences = sentences;
            $('title').textContent = info.title || articleId;
            var box = $('article');
            box.innerHTML = '';
            var holder = document.createElement('div');
            holder.innerHTML = contentHtml;
            var cover = holder.querySelector('img');
            if (cover && cover.getAttribute('src')) {
                var img = document.createElement('img');
                img.className = 'cover';
                img.src = fileUrl(zipDir + '/articleContent/' + cover.getAttribute('src'));
                box.appendChild(img);
            }
            var sub = document.createElement('p');
            sub.className = 'subtitle';
            sub.textContent = info.title_zh || '';
            box.appendChild(sub);
            sentences.forEach(function (s, i) {
                var p = document.createElement('p');
                p.className = 'sentence';
                p.setAttribute('data-index', i);
                var fr = document.createElement('span');
                fr.className = 'fr';
                fr.textContent = s.fr;
                var zh = document.createElement('span');
                zh.className = 'zh';
                zh.textContent = s.zh || '';
                p.appendChild(fr);
                p.appendChild(zh);
                p.onclick = function () {
                    var a = api();
                    if (a) a.setPlayIndex(i);
                };
                box.appendChild(p);
            });
            var words = holder.querySelector('ul.words');
            if (words) {
                words.className = 'words';
                box.appendChild(words);
            }
        },
        highlight: function (index) {
            var nodes = document.querySelectorAll('.sentence');
            for (var i = 0; i < nodes.length; i++)
                nodes[i].classList.toggle('current', i === index);
            this.current = index;
            if (nodes[index]) nodes[index].scrollIntoView({block: 'nearest'});
        },
        move: function (step) {
            var a = api();
            var next = Math.max(0, Math.min(this.sentences.length - 1, this.current + step));
            if (a) a.setPlayIndex(next);
        }
    };

    function load() {
        var a = api();
        if (!a) {
            status('Pont natif indisponible.');
            return;
        }
        a.pageLoaded('local');
        a.getZipDir();
        var html = a.getFileContent(articleId, 'article');
        var lrc = a.getFileContent(articleId, 'lrc');
        if (html === 'error' || lrc === 'error' || !lrc) {
            status('Cet article n’est pas (entièrement) téléchargé.');
        }
        try {
            meta = JSON.parse(lrc);
        } catch (e) {
            meta = {};
        }
        var sentences = meta.sentences || [];
        OfflineArticle.show(meta, sentences, html === 'error' ? '' : html);
        var starts = meta.start_times || sentences.map(function (s) { return s.start; });
        if (sentences.length) {
            a.initPlay(mediaAddress(mediaPath()), 'local', starts, isVideo() ? '4' : '');
        }
    }

    function wire() {
        $('online').onclick = function () {
            var a = api();
            if (!a) return;
            a.cancelPlay();
            a.resetMedia();
            a.gotoOnline();
        };
        $('export').onclick = function () {
            var a = api();
            if (!a) return;
            a.saveExportFile(mediaPath(), (meta.title || articleId) + (isVideo() ? '.mp4' : '.mp3'));
        };
        $('delete').onclick = function () {
            var a = api();
            if (!a || !confirm('Supprimer cet article téléchargé ?')) return;
            a.cancelPlay();
            a.resetMedia();
            a.deleteArticleData(articleId, channelId);
            a.setDeleteArticleId(articleId);
            a.gotoOnline();
        };
        $('play').onclick = function () {
            if (playing) window.media.pause(); else window.media.play();
        };
        $('pre').onclick = function () { OfflineArticle.move(-1); };
        $('next').onclick = function () { OfflineArticle.move(1); };
    }

    window.addEventListener('load', function () {
        wire();
        load();
    });
})();
