// Downloads on the start page: the download buttons of articles and
// channels, live progress, and the list of downloaded articles with their
// history, deletion and the way to the offline page. The native side calls
// downloadData.* and historyChannel.setDeletedArticleId; everything else
// goes through the bridge (WebApi).
(function () {
    'use strict';

    var articles = {};  // id -> { data, state: 'downloading' | 'finished', parts: {kind: [received, total]} }
    var order = [];     // ids, oldest first
    var deleted = {};   // ids deleted during this run
    var KINDS = ['archive', 'mp3', 'lrc'];

    function api() {
        return window.WebApi || null;
    }

    // The data page hands items over as the body of a JSON string literal;
    // a plain JSON text is accepted too.
    function decodeRelayed(text) {
        try {
            return JSON.parse(JSON.parse('"' + text + '"'));
        } catch (e) {
            try {
                return JSON.parse(text);
            } catch (e2) {
                return null;
            }
        }
    }

    function remember(data, state) {
        if (!data || !data.uuid) return null;
        var id = String(data.uuid);
        if (!articles[id]) order.push(id);
        var known = articles[id];
        articles[id] = {
            data: data,
            state: state || (known ? known.state : 'downloading'),
            parts: known ? known.parts : {}
        };
        delete deleted[id];
        return articles[id];
    }

    function percentOf(item) {
        if (item.state === 'finished') return 100;
        var sum = 0, known = 0;
        KINDS.forEach(function (kind) {
            var p = item.parts[kind];
            if (p && p[1] > 0) {
                sum += Math.min(1, p[0] / p[1]);
                known += 1;
            }
        });
        return known ? Math.floor((sum / KINDS.length) * 100) : 0;
    }

    function receivedText(item) {
        var bytes = 0;
        KINDS.forEach(function (kind) {
            if (item.parts[kind]) bytes += item.parts[kind][0];
        });
        return bytes ? Math.round(bytes / 1024) + ' Ko' : '';
    }

    function el(tag, cls, text) {
        var node = document.createElement(tag);
        if (cls) node.className = cls;
        if (text !== undefined) node.textContent = text;
        return node;
    }

    function panel() {
        var node = document.getElementById('downloads');
        if (!node) {
            node = el('section');
            node.id = 'downloads';
            (document.querySelector('main') || document.body).appendChild(node);
        }
        return node;
    }

    function render() {
        var node = panel();
        node.innerHTML = '';
        node.appendChild(el('h3', null, 'Téléchargements'));
        var ids = order.filter(function (id) { return articles[id] && !deleted[id]; });
        if (!ids.length) {
            node.appendChild(el('p', 'empty', 'Aucun article téléchargé.'));
        }
        ids.slice().reverse().forEach(function (id) {
            var item = articles[id];
            var row = el('div', 'download ' + item.state);
            row.setAttribute('data-id', id);
            row.appendChild(el('div', 'title', item.data.title || id));
            var bar = el('div', 'bar');
            var fill = el('div', 'fill');
            fill.style.width = percentOf(item) + '%';
            bar.appendChild(fill);
            row.appendChild(bar);
            var status = item.state === 'finished' ? 'Terminé'
                : percentOf(item) + ' % ' + receivedText(item);
            row.appendChild(el('span', 'status', status));
            if (item.state === 'finished') {
                var open = el('button', 'open', 'Écouter hors ligne');
                open.onclick = function () { openLocal(id); };
                row.appendChild(open);
            }
            var remove = el('button', 'delete', 'Supprimer');
            remove.onclick = function () { removeArticle(id); };
            row.appendChild(remove);
            node.appendChild(row);
        });
        refreshButtons();
    }

    // Article buttons on the page follow the download state.
    function refreshButtons() {
        var buttons = document.querySelectorAll('button.download-article');
        for (var i = 0; i < buttons.length; i++) {
            var id = buttons[i].getAttribute('data-id');
            var item = articles[id] && !deleted[id] ? articles[id] : null;
            buttons[i].disabled = !!item;
            buttons[i].textContent = !item ? 'Télécharger'
                : item.state === 'finished' ? 'Téléchargé' : 'En cours… ' + percentOf(item) + ' %';
        }
    }

    function downloadArticle(article) {
        var a = api();
        if (!a || !article || !article.uuid) return;
        remember(article, 'downloading');
        a.delDownloadArticleId(String(article.uuid));
        a.downloadArticle(JSON.stringify(article));
        render();
    }

    function openLocal(id) {
        var a = api(), item = articles[id];
        if (!a || !item) return;
        a.gotoLocal(String(item.data.channel_id || ''), id);
    }

    function removeArticle(id) {
        var a = api(), item = articles[id];
        if (!a || !item) return;
        a.deleteArticleData(id, String(item.data.channel_id || ''));
        a.setDeleteArticleId(id);
        deleted[id] = true;
        render();
    }

    window.downloadData = {
        downloadProgress: function (received, total, kind, id) {
            var item = articles[id];
            if (!item) return;
            item.parts[kind] = [Number(received), Number(total)];
            var row = document.querySelector('#downloads .download[data-id="' + id.replace(/"/g, '') + '"]');
            if (row) {
                row.querySelector('.fill').style.width = percentOf(item) + '%';
                row.querySelector('.status').textContent = percentOf(item) + ' % ' + receivedText(item);
                refreshButtons();
            } else {
                render();
            }
        },
        downloadFinished: function (id) {
            var item = articles[id];
            if (!item) return;
            item.state = 'finished';
            render();
        },
        appendData: function (type, text, state) {
            var data = decodeRelayed(text);
            if (type === 'articleData') remember(data, state);
        },
        getDataFinished: function (type) {
            if (type !== 'articleData') return;
            var a = api();
            // Articles left unfinished by an earlier run fill their missing parts.
            var unfinished = {}, any = false;
            order.forEach(function (id) {
                if (articles[id].state !== 'finished' && !deleted[id]) {
                    unfinished[id] = true;
                    any = true;
                }
            });
            if (a && any) a.setDownloadingList(unfinished);
            if (a) a.historyLoaded();
            render();
        }
    };

    window.historyChannel = {
        setDeletedArticleId: function (list) {
            String(list).split(',').forEach(function (id) {
                if (id) deleted[id] = true;
            });
            render();
        }
    };

    window.HarkDownloads = {
        // A button that downloads one article.
        articleButton: function (article) {
            var button = el('button', 'download-article', 'Télécharger');
            button.setAttribute('data-id', article.uuid);
            button.onclick = function (event) {
                event.stopPropagation();
                downloadArticle(article);
            };
            setTimeout(refreshButtons, 0);
            return button;
        },
        // A button that records the channel and downloads all its articles;
        // listArticles(done) hands over the channel's articles.
        channelButton: function (channel, listArticles) {
            var button = el('button', 'download-channel', 'Tout télécharger');
            button.onclick = function (event) {
                event.stopPropagation();
                var a = api();
                if (!a) return;
                a.downloadChannel(JSON.stringify(channel));
                listArticles(function (list) {
                    (list || []).forEach(function (article) {
                        var item = articles[article.uuid];
                        if (!item || deleted[article.uuid]) downloadArticle(article);
                    });
                });
            };
            return button;
        },
        render: render,
        articles: function () { return articles; }
    };

    document.addEventListener('DOMContentLoaded', render);
})();
