// The offline article page: shows a downloaded article from the offline
// store (content from its archive, sentences from its deciphered sentence
// data), plays its stored medium through the native player ("local"), and
// offers export, deletion and the way back online.
//
// When the shared article view (../static/js/article-view.js, ArticleView)
// is present it shows the article with its player and listening modes, as
// on the start page; otherwise a small view of its own (OfflineArticle)
// lists the sentences and drives the player.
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
        Hark.applyPreferences(fontLevel, theme, translationState, explainState, explainTipState,
                              fontFamily, textAlign);
        var p = Hark.preferences;
        document.body.className = document.body.className.replace(/ ?no-translation/g, '') +
            (p.translationState === 'off' ? ' no-translation' : '');
        if (window.ArticleView) ArticleView.setPreferences(p.translationState, p.explainState, p.explainTipState);
    };
    window.setData = function (key, value) {
        store[key] = value;
        if (!window.ArticleView) return;
        if (key === 'volume' && value !== '') ArticleView.setVolume(value);
        if (key === 'repeatState') ArticleView.setRepeatState(value);
    };
    window.setZipDir = function (folder) { zipDir = folder; };

    var ownMedia = {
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
            document.querySelector('#ownProgress .fill').style.width = Number(percent) + '%';
        },
        updatePlayState: function (state) {
            playing = state === 'play' || state === true;
            $('play').textContent = playing ? 'Pause' : 'Lecture';
        },
        loadingStart: function () { $('state').textContent = 'Chargement…'; },
        loadingEnd: function () { $('state').textContent = ''; },
        bufferingStart: function () { $('state').textContent = 'Mise en mémoire…'; },
        bufferingEnd: function () { $('state').textContent = ''; },
        playEnd: function () { ownMedia.updatePlayState('pause'); },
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
    var ownArticle = {
        setPlayTimes: function () {},
        initDictation: function () {},
        initIndex: function () {},
        setHideDisplayTipIndex: function () {},
        paragraphFillwordSuccess: function () {}
    };
    // The shared view defines the native side's `media` and `article`.
    if (!window.ArticleView) {
        window.media = ownMedia;
        window.article = ownArticle;
    }

    window.OfflineArticle = {
        current: -1,
        sentences: [],
        show: function (info, sentences) {
            this.sentences = sentences;
            var box = $('article');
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

    // The article's own page from its archive gives the cover picture.
    function showContent(contentHtml) {
        $('title').textContent = meta.title || articleId;
        var holder = document.createElement('div');
        holder.innerHTML = contentHtml;
        var cover = holder.querySelector('img');
        var box = $('cover');
        box.innerHTML = '';
        if (cover && cover.getAttribute('src')) {
            var img = document.createElement('img');
            img.className = 'cover';
            img.src = fileUrl(zipDir + '/articleContent/' + cover.getAttribute('src'));
            box.appendChild(img);
        }
    }

    function goOnline() {
        var a = api();
        if (!a) return;
        a.cancelPlay();
        a.resetMedia();
        a.gotoOnline();
    }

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
        showContent(html === 'error' ? '' : html);
        if (window.ArticleView && sentences.length) {
            meta.play_media_type = isVideo() ? '4' : '';
            // One bar: the view's own, leading back online, with this page's buttons.
            $('ownPlayer').style.display = 'none';
            $('pageBar').style.display = 'none';
            ArticleView.init($('articleView'), {
                onBack: goOnline,
                onNext: function () {},
                onPrevious: function () {},
                backLabel: $('online').textContent,
                actions: [$('export'), $('delete')]
            });
            ArticleView.open(meta, mediaAddress(mediaPath()), 'local');
            $('cover').style.display = 'none';
            $('article').style.display = 'none';
            Hark.offerPrint(meta);
            linkSharedView();
            return;
        }
        OfflineArticle.show(meta, sentences);
        var starts = meta.start_times || sentences.map(function (s) { return s.start; });
        if (sentences.length) {
            a.initPlay(mediaAddress(mediaPath()), 'local', starts, isVideo() ? '4' : '');
        }
    }

    // The keyboard, the desktop strip and the readout, as on the start page.
    function linkSharedView() {
        Hark.wireArticleView($('articleView'));
    }

    function wire() {
        $('online').onclick = goOnline;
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
            if (playing) ownMedia.pause(); else ownMedia.play();
        };
        $('pre').onclick = function () { OfflineArticle.move(-1); };
        $('next').onclick = function () { OfflineArticle.move(1); };
    }

    window.addEventListener('load', function () {
        wire();
        load();
    });
})();
