// Included by main.as: a panel in the window's top-left corner whose label counts the frames
// and says what the mouse does. The GUI is a scene of its own, seen through a camera that maps
// one unit to one pixel from the window's top-left corner (x to the right, z up), drawn in the
// viewport layer above the world's camera.

Scene@ hudScene;
Label@ hudText;

void openHud(Viewport@ view, qUInt width, qUInt height)
{
    @hudScene = Scene(Partition());
    Camera@ eye = Camera(0, width, 0, -qFloat(height), 1, 10);
    eye.setPosition(0, -5, 0);
    hudScene.add(eye);
    view.addCamera(1, eye);
    // Panels are lit like any surface: a white light along the camera's view shows their colour.
    DirectionalLight@ light = DirectionalLight();
    Quaternion along;
    along.lookAt(Vector3(0, 1, 0));
    light.setRotation(along);
    hudScene.add(light);

    Panel@ back = Panel(520, 72);
    back.model.setColor(Color(0.2f, 0.25f, 0.4f, 1.0f));
    back.setPosition(10, 0, -10);
    back.padding = Vector2(8, 6);
    hudScene.add(back);

    ResourcePool fonts;
    @hudText = Label(fonts.getBitmapFont("Fonts/DejaVuSans16.fnt"), "");
    hudText.set_hAlign(GHA_LEFT);
    hudText.set_vAlign(GVA_TOP);
    back.addChild(hudText);
}

void updateHud(uint frame)
{
    if (hudText is null)
        return;
    hudText.text = "Frame " + String(frame) + "\nLeft click: push what is under the cursor, topple the figure"
                   + "\nRight drag: turn the camera";
}

void closeHud()
{
    @hudText = null;
    @hudScene = null;
}
