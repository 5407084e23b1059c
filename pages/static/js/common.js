// What every page of the program does the same way: the service hosts and
// requests, the reading preferences (setSet), the lasting values the native
// side relays (setData), the account box, the keyboard shortcuts, the
// printable article and the channel / article cards. Loaded by the start page
// (js/common.js) and by the pages in local/ (../static/js/common.js).
// Plain ES5 with XMLHttpRequest: the page engine is old.
(function () {
    'use strict';

    var Hark = window.Hark = window.Hark || {};

    // ---- the bridge and the service ----

    Hark.api = function () {
        return window.WebApi || null;
    };

    // Calls a bridge slot when the page has the bridge and the slot exists.
    Hark.call = function (name) {
        var api = Hark.api();
        if (!api || typeof api[name] !== 'function') return undefined;
        return api[name].apply(api, Array.prototype.slice.call(arguments, 1));
    };

    Hark.hosts = { api: '', apiTls: '' };

    // The native side tells the pages where the service is.
    Hark.loadHosts = function () {
        var text = Hark.call('serviceHosts');
        if (text) {
            try {
                var hosts = JSON.parse(text);
                Hark.hosts.api = hosts.api || '';
                Hark.hosts.apiTls = hosts.apiTls || '';
            } catch (e) {
            }
        }
        return Hark.hosts;
    };

    // options: { method, body (form-encoded text), credentials (bool) }.
    // done(error, data, status): error is null on a 2xx JSON answer.
    Hark.request = function (path, options, done) {
        options = options || {};
        var xhr = new XMLHttpRequest();
        xhr.open(options.method || 'GET', /^https?:/.test(path) ? path : Hark.hosts.api + path);
        // Cookies of the service ("token", "userid") ride on these requests.
        if (options.credentials) xhr.withCredentials = true;
        if (options.body !== undefined)
            xhr.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
        xhr.onreadystatechange = function () {
            if (xhr.readyState !== 4) return;
            var data = null;
            try {
                data = xhr.responseText ? JSON.parse(xhr.responseText) : null;
            } catch (e) {
                if (xhr.status >= 200 && xhr.status < 300) {
                    done('Réponse illisible du service', null, xhr.status);
                    return;
                }
            }
            if (xhr.status >= 200 && xhr.status < 300) done(null, data, xhr.status);
            else done(xhr.status ? 'Service indisponible (' + xhr.status + ')' : 'Service injoignable',
                      data, xhr.status);
        };
        xhr.send(options.body === undefined ? null : options.body);
        return xhr;
    };

    Hark.escapeHtml = function (text) {
        return String(text === undefined || text === null ? '' : text)
            .replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
            .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
    };

    Hark.element = function (tag, cls, text) {
        var e = document.createElement(tag);
        if (cls) e.className = cls;
        if (text !== undefined && text !== null) e.textContent = text;
        return e;
    };

    // "1:05" for 65000 ms.
    Hark.clock = function (ms) {
        var s = Math.max(0, Math.floor((Number(ms) || 0) / 1000));
        var m = Math.floor(s / 60);
        s = s % 60;
        return m + ':' + (s < 10 ? '0' : '') + s;
    };

    // The folder of the shared files (".../static/"), for images.
    Hark.baseUrl = (function () {
        var scripts = document.getElementsByTagName('script');
        for (var i = scripts.length - 1; i >= 0; i--) {
            var src = scripts[i].src || '';
            var at = src.indexOf('js/common.js');
            if (at >= 0) return src.substring(0, at);
        }
        return '';
    })();

    // ---- preferences (setSet) ----

    Hark.FONT_LEVELS = ['Smaller', 'Medium', 'Large', 'Larger', 'Largest'];
    Hark.THEMES = ['Normal', 'Night', 'Sepia', 'Gentle', 'Fresh', 'Green', 'Pink', 'Parchment'];
    // The preferences dialog's font names, each with installed stand-ins.
    Hark.FONT_FAMILIES = {
        'Arial': 'Arial, "Liberation Sans", "DejaVu Sans", sans-serif',
        'Courier': '"Courier New", Courier, "Liberation Mono", "DejaVu Sans Mono", monospace',
        'Gabriola': 'Gabriola, "URW Chancery L", "DejaVu Serif", serif',
        'Helvetica': 'Helvetica, Arial, "Liberation Sans", sans-serif',
        'Italic': '"Times New Roman", "Liberation Serif", "DejaVu Serif", serif',
        'Roman': '"Times New Roman", "Liberation Serif", "DejaVu Serif", serif',
        'Times New Roman': '"Times New Roman", "Liberation Serif", "DejaVu Serif", serif',
        'Tahoma': 'Tahoma, "DejaVu Sans", Verdana, sans-serif',
        'Verdana': 'Verdana, "DejaVu Sans", sans-serif'
    };

    Hark.preferences = {
        fontLevel: 'Medium',
        theme: 'Normal',
        translationState: 'on',
        explainState: 'close',
        explainTipState: 'highlight',
        fontFamily: 'Arial',
        textAlign: 'justify'
    };

    var preferenceListeners = [];

    function oneOf(value, allowed, fallback) {
        return allowed.indexOf(value) >= 0 ? value : fallback;
    }

    // Replaces the body classes that start with prefix by prefix + value.
    function setClassGroup(prefix, value) {
        var kept = [];
        var classes = (document.body.className || '').split(/\s+/);
        for (var i = 0; i < classes.length; i++) {
            if (classes[i] && classes[i].indexOf(prefix) !== 0) kept.push(classes[i]);
        }
        kept.push(prefix + value);
        document.body.className = kept.join(' ');
    }

    function showPreferences() {
        var p = Hark.preferences;
        setClassGroup('font-', p.fontLevel);
        setClassGroup('theme-', p.theme);
        setClassGroup('align-', p.textAlign);
        setClassGroup('family-', p.fontFamily === 'Italic' ? 'italic' : 'upright');
        // Set through the style object, a value is only ever a family list:
        // one that does not parse is dropped, never read as more style.
        document.body.style.fontFamily = Hark.FONT_FAMILIES[p.fontFamily] || p.fontFamily;
    }

    // The values in the order of the native setSet call. An empty or unknown
    // value (a settings file written by an older version) keeps the default.
    Hark.applyPreferences = function (fontLevel, theme, translationState, explainState, explainTipState,
                                      fontFamily, textAlign) {
        var d = Hark.preferences;
        Hark.preferences = {
            fontLevel: oneOf(fontLevel, Hark.FONT_LEVELS, 'Medium'),
            theme: oneOf(theme, Hark.THEMES, 'Normal'),
            translationState: oneOf(translationState, ['on', 'tap', 'off'], d.translationState),
            explainState: oneOf(explainState, ['close', 'primary', 'middle', 'senior'], d.explainState),
            explainTipState: oneOf(explainTipState, ['highlight', 'explain'], d.explainTipState),
            // A family typed into the settings file by hand is the user's own.
            fontFamily: fontFamily ? String(fontFamily) : 'Arial',
            textAlign: oneOf(textAlign, ['justify', 'left'], 'justify')
        };
        if (document.body) showPreferences();
        else document.addEventListener('DOMContentLoaded', showPreferences, false);
        for (var i = 0; i < preferenceListeners.length; i++) preferenceListeners[i](Hark.preferences);
    };

    Hark.onPreferences = function (listener) {
        preferenceListeners.push(listener);
    };

    // ---- the main page's side of the contract ----

    Hark.store = {};
    var dataListeners = [];

    Hark.onData = function (listener) {
        dataListeners.push(listener);
    };

    // Installs setSet, setData and setZipDir, which the native side calls in
    // the start page and the offline page.
    Hark.installPageContract = function () {
        window.setSet = function (fontLevel, theme, translationState, explainState, explainTipState,
                                  fontFamily, textAlign) {
            Hark.applyPreferences(fontLevel, theme, translationState, explainState, explainTipState,
                                  fontFamily, textAlign);
        };
        window.setData = function (key, value) {
            Hark.store[key] = value === undefined || value === null ? '' : String(value);
            if (key === 'userInfo') Hark.account.setRelayed(Hark.store[key]);
            for (var i = 0; i < dataListeners.length; i++) dataListeners[i](key, Hark.store[key]);
        };
        window.setZipDir = function (folder) {
            Hark.store.zipDir = folder;
        };
    };

    // ---- account ----

    var accountBox = null;
    // Every sign-in, sign-out and relayed user takes a new ticket, so an
    // answer that comes back after one of them is left alone.
    var accountTicket = 0;
    // The kept session asked for in this page load ("userid token") and its
    // request while it is under way.
    var resumeAsked = '';
    var resumeXhr = null;
    // The kept session the service refused in this page load.
    var resumeRefused = '';

    function stopResume() {
        accountTicket++;
        if (resumeXhr) {
            // Dropped before its answer is read, its cookies never land in the jar.
            var xhr = resumeXhr;
            resumeXhr = null;
            xhr.abort();
        }
    }

    // The cookie jar lives only as long as the program: a user kept from an
    // earlier run is signed in again with the kept token, once per page load.
    // The service refuses a token it did not give (the user is forgotten);
    // a service out of reach keeps the user shown, as offline use needs.
    function resume(user) {
        var key = user.userid + ' ' + user.token;
        if (key === resumeAsked) return;
        stopResume();
        resumeAsked = key;
        var ticket = accountTicket;
        if (!Hark.hosts.api) Hark.loadHosts();
        var body = 'userid=' + encodeURIComponent(user.userid) + '&token=' + encodeURIComponent(user.token);
        resumeXhr = Hark.request('/api/session', { method: 'POST', body: body, credentials: true },
                                 function (error, data, status) {
            if (ticket !== accountTicket) return;
            resumeXhr = null;
            if (status === 401) {
                resumeRefused = key;
                Hark.account.user = null;
                Hark.call('saveData', 'userInfo', '');
                Hark.account.render();
            }
        });
    }

    function readUser(text) {
        if (!text) return null;
        try {
            var user = JSON.parse(text);
            return user && user.userid ? user : null;
        } catch (e) {
            return null;
        }
    }

    Hark.account = {
        user: null,

        // The user the data page kept from an earlier run.
        setRelayed: function (text) {
            var user = readUser(text);
            var key = user && user.token ? user.userid + ' ' + user.token : '';
            // Relayed again, a refused session stays forgotten.
            if (key && key === resumeRefused) {
                user = null;
                key = '';
            }
            // Without a kept session nothing is under way; the same user
            // relayed again leaves its sign-in under way (resume).
            if (!key) stopResume();
            Hark.account.user = user;
            Hark.account.render();
            if (key) resume(user);
        },

        // done(error, user)
        signIn: function (username, password, done) {
            stopResume();
            var body = 'username=' + encodeURIComponent(username) + '&password=' + encodeURIComponent(password);
            Hark.request('/api/login', { method: 'POST', body: body, credentials: true }, function (error, data, status) {
                if (error || !data || !data.userid) {
                    done(status === 401 ? 'Identifiant ou mot de passe incorrect.' : (error || 'Connexion impossible'));
                    return;
                }
                var user = { userid: String(data.userid), name: data.name || data.username,
                             username: data.username || username, token: data.token || '' };
                Hark.account.user = user;
                // The data page keeps it, so the next run starts signed in.
                Hark.call('saveData', 'userInfo', JSON.stringify(user));
                Hark.account.render();
                done(null, user);
            });
        },

        signOut: function (done) {
            stopResume();
            Hark.account.user = null;
            Hark.call('saveData', 'userInfo', '');
            Hark.account.render();
            Hark.request('/api/logout', { credentials: true }, function () {
                if (done) done();
            });
        },

        // Shows the account box in container (the top bar's #account).
        mount: function (container) {
            accountBox = container;
            Hark.account.render();
        },

        render: function () {
            if (!accountBox) return;
            var user = Hark.account.user;
            accountBox.innerHTML = '';
            if (user) {
                var who = Hark.element('span', 'user', user.name || user.username);
                who.title = user.username + ' (n° ' + user.userid + ')';
                who.id = 'accountUser';
                var out = Hark.element('button', '', 'Se déconnecter');
                out.id = 'signOut';
                out.onclick = function () { Hark.account.signOut(); };
                accountBox.appendChild(who);
                accountBox.appendChild(out);
                return;
            }
            var open = Hark.element('button', '', 'Se connecter');
            open.id = 'signInOpen';
            var form = document.createElement('form');
            form.className = 'hidden';
            form.innerHTML = '<input id="signInUser" type="text" placeholder="Identifiant" autocomplete="username">' +
                '<input id="signInPassword" type="password" placeholder="Mot de passe">' +
                '<button id="signInSubmit" type="submit">Connexion</button>' +
                '<div class="error" id="signInError"></div>' +
                '<div class="hint">Compte de démonstration : demo / demo</div>';
            open.onclick = function () {
                form.className = form.className === 'hidden' ? '' : 'hidden';
                if (!form.className) document.getElementById('signInUser').focus();
            };
            form.onsubmit = function (ev) {
                ev.preventDefault();
                var error = document.getElementById('signInError');
                error.textContent = '';
                Hark.account.signIn(document.getElementById('signInUser').value,
                                    document.getElementById('signInPassword').value, function (message) {
                    if (message) error.textContent = message;
                });
                return false;
            };
            accountBox.appendChild(open);
            accountBox.appendChild(form);
        }
    };

    // ---- keyboard ----

    var TEXT_INPUTS = ['text', 'password', 'search', 'email', 'number', 'url', 'tel', ''];

    // Keys typed into these belong to them, never to the shortcuts.
    Hark.isTextField = function (node) {
        if (!node || !node.tagName) return false;
        var tag = node.tagName.toUpperCase();
        if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
        if (tag === 'INPUT') return TEXT_INPUTS.indexOf((node.getAttribute('type') || '').toLowerCase()) >= 0;
        return !!node.isContentEditable;
    };

    // The step of the player's own Up/Down keys over a video, on 0..100, so
    // the page and the player agree on the next value.
    Hark.volumeStep = function (volume, up) {
        var level = volume / 100;
        var step = level > 0.5 ? 0.1 : level > 0.1 ? 0.05 : 0.025;
        var next = Math.max(0, Math.min(1, up ? level + step : level - step));
        return Math.round(next * 100);
    };

    var KEYS = {
        32: 'togglePlay', 37: 'previousSentence', 39: 'nextSentence', 38: 'volumeUp', 40: 'volumeDown',
        68: 'desktop', 77: 'mode', 82: 'repeat', 33: 'pageUp', 34: 'pageDown'
    };

    // Maps a key press to the name of a shortcut, or '' when it is not one.
    Hark.shortcutOf = function (ev) {
        if (ev.ctrlKey || ev.altKey || ev.metaKey) return '';
        var name = KEYS[ev.keyCode] || '';
        if (ev.shiftKey) {
            if (name === 'previousSentence') return 'previousArticle';
            if (name === 'nextSentence') return 'nextArticle';
            return '';
        }
        return name;
    };

    // handlers: { togglePlay, previousSentence, nextSentence, previousArticle,
    // nextArticle, volumeUp, volumeDown, desktop, mode, repeat, pageUp, pageDown };
    // a handler that returns false lets the key have its usual effect.
    Hark.installShortcuts = function (handlers) {
        document.addEventListener('keydown', function (ev) {
            var target = ev.target;
            if (Hark.isTextField(target)) {
                // Escape leaves the field, so the keys are shortcuts again.
                if (ev.keyCode === 27 && target.blur) target.blur();
                return;
            }
            var name = Hark.shortcutOf(ev);
            if (!name || !handlers[name]) return;
            if (handlers[name](ev) === false) return;
            ev.preventDefault();
        }, false);
    };

    // The shortcuts of an article view that answers to the media / article
    // objects. view: { isOpen(), isPlaying(), volume(), setVolume(v),
    // scrollElement(), toggleDesktop() (optional: shows or hides the strip) }.
    Hark.articleShortcuts = function (view) {
        function media() {
            return view.isOpen() ? window.media : null;
        }
        function run(name) {
            return function () {
                var m = media();
                if (!m || typeof m[name] !== 'function') return false;
                m[name]();
                return true;
            };
        }
        function volume(up) {
            return function () {
                if (!view.isOpen()) return false;
                view.setVolume(Hark.volumeStep(view.volume(), up));
                return true;
            };
        }
        function page(direction) {
            return function () {
                var list = view.scrollElement();
                if (!list) return false;
                list.scrollTop += direction * Math.max(40, Math.floor(list.clientHeight * 0.9));
                return true;
            };
        }
        return {
            togglePlay: function () {
                var m = media();
                if (!m) {
                    // The player's own Space handling has just resumed the
                    // closed article behind the lists: keep it quiet.
                    Hark.call('pause');
                    return false;
                }
                if (view.isPlaying()) m.pause();
                else m.play();
                return true;
            },
            previousSentence: run('previousSentence'),
            nextSentence: run('nextSentence'),
            previousArticle: run('pre'),
            nextArticle: run('next'),
            volumeUp: volume(true),
            volumeDown: volume(false),
            desktop: function () {
                if (!view.isOpen()) return false;
                if (view.toggleDesktop) view.toggleDesktop();
                else if (window.media && window.media.desktopControl) window.media.desktopControl();
                return true;
            },
            mode: run('modeControl'),
            repeat: run('repeatControl'),
            pageUp: page(-1),
            pageDown: page(1)
        };
    };

    // ---- the article view ----

    // Runs listener() after every call of the native side or of the page
    // that can move the current sentence, change the mode or the play state
    // (the media / article objects of the article view).
    var viewWatchers = null;
    Hark.watchArticleView = function (listener) {
        if (!window.media || !window.article) return;
        if (!viewWatchers) {
            viewWatchers = [];
            var follow = function (object, name) {
                var original = object[name];
                if (typeof original !== 'function') return;
                object[name] = function () {
                    var result = original.apply(object, arguments);
                    for (var i = 0; i < viewWatchers.length; i++) viewWatchers[i]();
                    return result;
                };
            };
            ['highlight', 'nextSentence', 'previousSentence', 'modeControl', 'play', 'pause', 'playEnd',
             'updatePlayState'].forEach(function (name) { follow(window.media, name); });
            ['setPlayTimes', 'initDictation', 'initIndex'].forEach(function (name) {
                follow(window.article, name);
            });
        }
        viewWatchers.push(listener);
    };

    // "Phrase 2 / 7" and "Volume 80 %" beside the player controls.
    // view: { sentenceIndex() -> number, sentenceCount() -> number, volume() -> 0..100 }.
    Hark.showPlayerReadout = function (controls, view) {
        if (!controls) return null;
        var position = Hark.element('span', 'readout position');
        var volume = Hark.element('span', 'readout volume');
        controls.appendChild(position);
        controls.appendChild(volume);
        function update() {
            var n = view.sentenceCount();
            var i = view.sentenceIndex();
            position.textContent = n ? 'Phrase ' + Math.min(n, Math.max(1, i + 1)) + ' / ' + n : '';
            volume.textContent = Math.round(view.volume()) + ' %';
        }
        Hark.watchArticleView(update);
        update();
        return update;
    };

    // Everything the start page and the offline page add around the shared
    // article view (js/article-view.js, ArticleView) once it is built in
    // root: the readout and the keyboard.
    Hark.wireArticleView = function (root) {
        var av = window.ArticleView;
        if (!av || !root) return;
        var controls = root.querySelector('.controls');
        function volume() {
            return av.state.volume === null || av.state.volume === undefined ? 100 : av.state.volume;
        }
        var readout = Hark.showPlayerReadout(controls, {
            sentenceIndex: function () { return av.state.current; },
            sentenceCount: function () { return av.state.article ? av.state.article.sentences.length : 0; },
            volume: volume
        }) || function () {};
        var slider = root.querySelector('input[type=range]');
        if (slider) slider.addEventListener('change', readout, false);
        Hark.onData(function (key) { if (key === 'volume') readout(); });

        // The article view's desktop button shows and hides the strip; d presses it.
        var stripButton = root.querySelector('#avDesktop');

        Hark.installShortcuts(Hark.articleShortcuts({
            isOpen: function () { return !!av.state.article; },
            isPlaying: function () { return av.state.playing; },
            volume: volume,
            setVolume: function (v) {
                av.setVolume(v);
                Hark.call('setVolume', v);
                readout();
            },
            scrollElement: function () {
                return av.state.article ? root.querySelector('#sentences') : document.body;
            },
            toggleDesktop: stripButton ? function () { stripButton.click(); } : null
        }));
    };

    // ---- printing ----

    // A page for the print preview (a rich-text document, not a browser):
    // plain tags and inline styles only.
    Hark.printableArticle = function (article) {
        var e = Hark.escapeHtml;
        var sentences = article.sentences || [];
        var words = article.words || [];
        var info = [];
        if (article.level) info.push('Niveau ' + e(article.level));
        if (article.duration_ms) info.push('Durée ' + Hark.clock(article.duration_ms));
        info.push(sentences.length + ' phrases');
        var html = '<html><head><meta charset="utf-8"><title>' + e(article.title) + '</title></head><body>' +
            '<h1 style="font-size:18pt;margin-bottom:2pt">' + e(article.title) + '</h1>' +
            (article.title_zh ? '<p style="font-size:12pt;color:#555555;margin-top:0">' + e(article.title_zh) + '</p>' : '') +
            '<p style="font-size:9pt;color:#777777">' + info.join(' · ') + '</p><hr>' +
            '<table width="100%" cellspacing="0" cellpadding="4">';
        for (var i = 0; i < sentences.length; i++) {
            html += '<tr><td valign="top" width="5%" style="color:#777777">' + (i + 1) + '.</td><td>' +
                '<p style="font-size:12pt;margin:0">' + e(sentences[i].fr) + '</p>' +
                (sentences[i].zh ? '<p style="font-size:10pt;color:#555555;margin:0">' + e(sentences[i].zh) + '</p>' : '') +
                '</td></tr>';
        }
        html += '</table>';
        if (words.length) {
            html += '<h2 style="font-size:13pt">Vocabulaire</h2><table cellspacing="0" cellpadding="3">';
            for (var j = 0; j < words.length; j++) {
                html += '<tr><td valign="top"><b>' + e(words[j].word) + '</b></td><td>' + e(words[j].primary) +
                    (words[j].senior ? '<br><i>' + e(words[j].senior) + '</i>' : '') + '</td></tr>';
            }
            html += '</table>';
        }
        return html + '</body></html>';
    };

    // Hands the open article to File > Print; withdraws it when it closes.
    Hark.offerPrint = function (article) {
        Hark.call('setHtmlPage', Hark.printableArticle(article), article.title || 'Harkling');
    };
    Hark.withdrawPrint = function () {
        Hark.call('setPrintAble', false);
    };

    // ---- channel and article cards ----

    Hark.fallbackThumbnail = function () {
        return Hark.baseUrl + 'img/no-thumbnail.png';
    };

    Hark.thumbnail = function (url) {
        var img = document.createElement('img');
        img.className = 'thumb';
        img.alt = '';
        img.onerror = function () {
            img.onerror = null;
            img.src = Hark.fallbackThumbnail();
        };
        img.src = url || Hark.fallbackThumbnail();
        return img;
    };

    function card(kind, item, id) {
        var node = Hark.element('div', 'card ' + kind);
        node.setAttribute('data-id', id);
        // An empty thumbnail address means the service has none: the fallback shows.
        node.appendChild(Hark.thumbnail(item.thumbnail_url));
        var title = Hark.element('div', 'title', item.title);
        node.appendChild(title);
        if (item.title_zh) node.appendChild(Hark.element('div', 'zh', item.title_zh));
        return node;
    }

    // options: { onOpen(channel) }
    Hark.channelCard = function (channel, options) {
        options = options || {};
        var node = card('channel', channel, channel.id || channel.uuid);
        var meta = Hark.element('div', 'meta');
        if (channel.level) meta.appendChild(Hark.element('span', 'level', channel.level));
        if (channel.article_count !== undefined)
            meta.appendChild(Hark.element('span', '', channel.article_count + ' articles'));
        node.appendChild(meta);
        if (options.onOpen) node.onclick = function () { options.onOpen(channel, node); };
        return node;
    };

    // options: { onOpen(article), downloaded: bool }
    Hark.articleCard = function (article, options) {
        options = options || {};
        var node = card('article', article, article.uuid);
        node.id = 'article-' + article.uuid;
        if (article.media_type === 'video') node.querySelector('.title').appendChild(Hark.element('span', 'badge', 'vidéo'));
        var meta = Hark.element('div', 'meta');
        if (article.level) meta.appendChild(Hark.element('span', 'level', article.level));
        if (article.duration_ms) meta.appendChild(Hark.element('span', 'duration', Hark.clock(article.duration_ms)));
        if (article.sentence_count) meta.appendChild(Hark.element('span', '', article.sentence_count + ' phrases'));
        meta.appendChild(Hark.element('span', 'downloaded', ''));
        node.appendChild(meta);
        Hark.markDownloaded(node, !!options.downloaded);
        if (options.onOpen) node.onclick = function (ev) {
            // Buttons inside the card (download) do their own thing.
            if (ev.target && ev.target.tagName === 'BUTTON') return;
            options.onOpen(article, node);
        };
        return node;
    };

    Hark.markDownloaded = function (node, yes) {
        var mark = node && node.querySelector('.downloaded');
        if (!mark) return;
        mark.textContent = yes ? '✓ hors ligne' : '';
        if (yes) node.className = node.className.replace(/ is-downloaded/g, '') + ' is-downloaded';
        else node.className = node.className.replace(/ is-downloaded/g, '');
    };

    // The first French-and-Chinese text laid out reads its font files from
    // disk (tens of milliseconds on a cold start). Lay out a hidden sample
    // once the page is idle, so opening the first article does not pay it.
    Hark.warmFonts = function () {
        if (!document.body) return;
        var sample = document.createElement('div');
        sample.setAttribute('aria-hidden', 'true');
        sample.style.cssText = 'position:absolute;left:-9999px;top:0;visibility:hidden';
        sample.innerHTML = '<div class="sentence"><div class="fr">Phrase <b>é</b> <i>à</i> ◀▶</div>' +
            '<div class="tr">第一句：早上好。</div></div>';
        document.body.appendChild(sample);
        sample.offsetHeight; // lays it out now
        document.body.removeChild(sample);
    };
    window.addEventListener('load', function () { setTimeout(Hark.warmFonts, 0); }, false);

    // Fills container with makeNode(item, index) for every item, a slice at
    // a time, so a long list never holds the page up for more than about a
    // frame: the cost is mostly the layout of the new nodes, so a slice is a
    // number of items rather than a time. A newer fill of the same container
    // stops an older one. done() runs after the last item.
    Hark.LIST_SLICE = 25;
    Hark.renderList = function (container, items, makeNode, done) {
        var ticket = (container.harkTicket || 0) + 1;
        container.harkTicket = ticket;
        container.innerHTML = '';
        var at = 0;
        function slice() {
            if (container.harkTicket !== ticket) return;
            var fragment = document.createDocumentFragment();
            var end = Math.min(items.length, at + Hark.LIST_SLICE);
            for (; at < end; at++) fragment.appendChild(makeNode(items[at], at));
            container.appendChild(fragment);
            if (at < items.length) setTimeout(slice, 0);
            else if (done) done();
        }
        if (items.length) slice();
        else if (done) done();
    };
})();
