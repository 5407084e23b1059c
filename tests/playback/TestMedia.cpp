/*
 * Makes test media by running ffmpeg with its lavfi generators, writing into the test's temporary
 * folder. Each file is named from its kind and length, so a later request with the same name
 * returns the existing file without running ffmpeg again. Each public function builds the input
 * arguments and hands them to make, which returns the path, or an empty string on failure.
 */
#include "TestMedia.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace hark::test {

namespace {

QString make(const QString& fileName, const QStringList& inputArgs)
{
    const QString path = QDir(tempDir()).filePath(fileName);
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    // -y overwrites any file at the path, and the error log level keeps ffmpeg quiet unless
    // something goes wrong.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                     QStringLiteral("error"), QStringLiteral("-y")};
    args << inputArgs << path;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    // Fails when ffmpeg cannot start, runs past 60 seconds or exits non-zero; its error output is
    // logged.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        qWarning("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
        return QString();
    }
    return path;
}

} // namespace

QString toneFile(double seconds, const QString& name)
{
    // Without a name, the length sets the file name: toneFile(2.5) writes tone-2.5.wav.
    const QString file = name.isEmpty() ? QStringLiteral("tone-%1.wav").arg(seconds) : name;
    return make(file,
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:sample_rate=8000:duration=%1").arg(seconds),
                 QStringLiteral("-ac"), QStringLiteral("1")});
}

QString silenceFile(double seconds)
{
    // The silence source has no length of its own, so -t cuts it to the requested seconds.
    return make(QStringLiteral("silence-%1.wav").arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("anullsrc=channel_layout=mono:sample_rate=8000"),
                 QStringLiteral("-t"), QString::number(seconds)});
}

QString patternVideo(double seconds)
{
    // -shortest ends the file with the shorter of the video and tone streams.
    return make(QStringLiteral("pattern-%1.mp4").arg(seconds),
                {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds),
                 QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                 QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                 QStringLiteral("-c:v"), QStringLiteral("mpeg4"), QStringLiteral("-q:v"),
                 QStringLiteral("4"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                 QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest")});
}

} // namespace hark::test
