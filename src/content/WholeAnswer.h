#pragma once

#include <QString>

class QNetworkReply;
class QNetworkRequest;

namespace hark {

// Asks for the file as it is stored: left to itself Qt asks for gzip and
// inflates it unseen, and a cut-off compressed body then ends like a whole
// one. With identity every byte read is a byte on the wire, so the announced
// length settles whether the file is complete.
void askForWholeAnswer(QNetworkRequest& request);

// Empty when a finished reply is a whole file: no network error, status 200
// (or another 2xx that declares its length; 204, 205 and 206 never are), no
// content encoding, and bytesReceived equal to any announced length.
// Otherwise why the answer must not be stored.
QString wholeAnswerProblem(const QNetworkReply* reply, qint64 bytesReceived);

} // namespace hark
