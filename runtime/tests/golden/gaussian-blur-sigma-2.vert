attribute vec4 position;
attribute vec2 texposition;
uniform vec2 texelStep;
uniform mat4 kivo_Matrix;
varying vec2 blurCoordinates[7];
void main()
{
    gl_Position = kivo_Matrix * position;
    blurCoordinates[0] = texposition;
    blurCoordinates[1] = texposition + texelStep * 1.40733;
    blurCoordinates[2] = texposition - texelStep * 1.40733;
    blurCoordinates[3] = texposition + texelStep * 3.29421;
    blurCoordinates[4] = texposition - texelStep * 3.29421;
    blurCoordinates[5] = texposition + texelStep * 5.20181;
    blurCoordinates[6] = texposition - texelStep * 5.20181;
}
