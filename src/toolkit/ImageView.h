#pragma once

#include "core/picture/Picture.h"
#include "core/picture/PictureFit.h"

#include <QImage>
#include <QWidget>

// The image view: holds one picture (or none) and draws it from its top-left corner at the size that
// scaledPictureSize gives, cut at its edges. Where the picture does not cover it, the view is transparent.
class ImageView : public QWidget {
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    [[nodiscard]] const Picture& picture() const { return m_picture; }
    [[nodiscard]] bool hasPicture() const { return !m_picture.isNull(); }
    void setPicture(const Picture& picture);
    // The picture with what the view draws of it made ahead (on a worker): picture.render(fit()), in device
    // pixels. The paint then only draws it.
    void setPicture(const Picture& picture, const QImage& rendered);
    // Shows a stand-in for a picture of that size still being decoded (a photo's embedded preview, drawn
    // where and as large as the picture will be) and holds no picture meanwhile.
    void showPreview(const QImage& preview, QSize pictureSize);
    [[nodiscard]] bool showsPreview() const { return !m_preview.isNull(); }
    // The flags with what the view then draws of its picture made ahead (see setPicture).
    void setFlags(bool proportional, bool stretch, const QImage& rendered);
    void clear();

    [[nodiscard]] bool proportional() const { return m_proportional; }
    void setProportional(bool on);
    [[nodiscard]] bool stretch() const { return m_stretch; }
    void setStretch(bool on);
    [[nodiscard]] bool center() const { return m_center; }
    void setCenter(bool on);

    // The view's size and flags, which say how far a picture needs decoding.
    [[nodiscard]] PictureFit fit() const;
    // Where the picture is drawn, in the view's coordinates; empty without a picture.
    [[nodiscard]] QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setFlag(bool& flag, bool on);
    void keepRendered(const QImage& rendered);

    Picture m_picture;
    bool m_proportional = true;
    bool m_stretch = false;
    bool m_center = false;
    // What the last paint drew: the visible part of the picture at its drawn size, in device pixels. A photo
    // is decoded or scaled once for a view, not on every repaint, and never beyond what the view shows.
    QImage m_scaled;
    QSize m_scaledAt;
    QRect m_scaledPart;
    QImage m_preview;
    QSize m_previewOf;
};
